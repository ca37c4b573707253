#include "concomp/label_components.h"

#include <gtest/gtest.h>

#include "tests/concomp/plane_text.h"

namespace sd {
namespace {

using test::DigitOrOne;
using test::PlaneFromText;

// Regions of 'x' in `text` labelled with the given minimum size.
struct Labelled {
  int count;
  IntPlane labels;
  std::vector<Region> regions;
};

Labelled Label(const std::vector<std::string>& text, int minimumSize) {
  const BytePlane source = PlaneFromText(text, [](char c) { return c == 'x' ? 7 : 0; });
  Labelled out{0, IntPlane(1, 1), {}};  // a wrong-sized label plane is resized
  out.count = LabelComponents(source, out.labels, 7, out.regions, minimumSize);
  return out;
}

TEST(LabelComponents, NumbersInRasterOrderJoinsDiagonalsAndDropsSmallRegions) {
  const Labelled result = Label({"...x......x",  //
                                 "..x......x.",  //
                                 "..x.......x",  //
                                 "x....xx....",  //
                                 "x.......xxx"},
                                3);
  // The region at the top left starts first; the one at the right, which
  // starts in the same row further right, second. The two-pixel column and
  // the two-pixel pair are dropped, and the bottom run reuses their number.
  EXPECT_EQ(result.labels, PlaneFromText<std::int32_t>({"...1......2",  //
                                                        "..1......2.",  //
                                                        "..1.......2",  //
                                                        "...........",  //
                                                        "........333"},
                                                       DigitOrOne));
  ASSERT_EQ(result.count, 3);
  ASSERT_EQ(result.regions.size(), 4u);
  EXPECT_EQ(result.regions[1], (Region{2, 0, 3, 2}));
  EXPECT_EQ(result.regions[2], (Region{9, 0, 10, 2}));
  EXPECT_EQ(result.regions[3], (Region{8, 4, 10, 4}));
  EXPECT_EQ(result.regions[0], (Region{0, 0, 10, 4}));  // every unlabelled pixel
}

TEST(LabelComponents, MinimumSizeIsInclusive) {
  const std::vector<std::string> text = {"xx.x", "x..x"};
  EXPECT_EQ(Label(text, 3).count, 1);  // exactly 3 pixels survives, 2 does not
  EXPECT_EQ(Label(text, 4).count, 0);
  EXPECT_EQ(Label(text, 1).count, 2);
  EXPECT_EQ(Label(text, 0).count, 2);
}

TEST(LabelComponents, NoPixelOfTheValueLeavesOnlyRecordZero) {
  const Labelled result = Label({"...", "..."}, 1);
  EXPECT_EQ(result.count, 0);
  EXPECT_EQ(result.labels, IntPlane(3, 2));
  ASSERT_EQ(result.regions.size(), 1u);
  EXPECT_EQ(result.regions[0], (Region{0, 0, 2, 1}));
}

TEST(LabelComponents, WholePlaneIsOneRegionAndRecordZeroIsEmpty) {
  const Labelled result = Label({"xxx", "xxx"}, 6);
  ASSERT_EQ(result.count, 1);
  EXPECT_EQ(result.regions[1], (Region{0, 0, 2, 1}));
  const Region& none = result.regions[0];
  EXPECT_GT(none.minX, none.maxX);  // a scan from min to max visits nothing
  EXPECT_GT(none.minY, none.maxY);
}

// Bounding boxes must be exact wherever a region lies, also past column and
// row 9999: a box that grew toward a fixed start value would change which
// pixels the stages count as a region's surroundings.
TEST(LabelComponents, BoxesAreExactFarFromTheOrigin) {
  BytePlane source(10005, 3);
  source[1][10002] = source[2][10003] = source[2][10004] = 1;
  IntPlane labels;
  std::vector<Region> regions;
  ASSERT_EQ(LabelComponents(source, labels, 1, regions, 1), 1);
  EXPECT_EQ(regions[1], (Region{10002, 1, 10004, 2}));

  BytePlane tall(2, 10003);
  tall[10001][1] = tall[10002][0] = 1;
  ASSERT_EQ(LabelComponents(tall, labels, 1, regions, 1), 1);
  EXPECT_EQ(regions[1], (Region{0, 10001, 1, 10002}));
}

// In a plane of one row or one column neighbours beyond the border are
// absent: nothing wraps or reflects into a connection.
TEST(LabelComponents, OneRowAndOneColumnPlanes) {
  const Labelled row = Label({"xx.x.xxx"}, 1);
  EXPECT_EQ(row.count, 3);
  EXPECT_EQ(row.labels, PlaneFromText<std::int32_t>({"11.2.333"}, DigitOrOne));
  EXPECT_EQ(row.regions[3], (Region{5, 0, 7, 0}));

  const Labelled column = Label({"x", ".", "x", "x"}, 2);
  EXPECT_EQ(column.count, 1);
  EXPECT_EQ(column.regions[1], (Region{0, 2, 0, 3}));

  EXPECT_EQ(Label({"x"}, 1).count, 1);
  EXPECT_EQ(Label({}, 1).count, 0);
}

}  // namespace
}  // namespace sd
