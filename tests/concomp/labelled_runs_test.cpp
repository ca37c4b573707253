// The run-based labelling against the region growing, on planes that make
// runs merge late (U shapes, noise of every density) and on degenerate sizes.
#include "concomp/labelled_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "concomp/label_components.h"
#include "tests/concomp/plane_text.h"

namespace sd {
namespace {

constexpr std::uint8_t kValue = 7;

// Pixels of kValue with the given share (0..100 percent), the rest 0 or 8.
BytePlane Noise(int width, int height, int percent, std::uint32_t seed) {
  std::mt19937 random(seed);
  BytePlane plane(width, height);
  for (std::size_t i = 0; i < plane.Size(); ++i) {
    const int draw = static_cast<int>(random() % 100);
    plane.Data()[i] = draw < percent ? kValue : (draw & 1) ? 8 : 0;
  }
  return plane;
}

void ExpectSameLabelling(const BytePlane& source, int minimumSize) {
  IntPlane expectedLabels;
  std::vector<Region> expectedRegions;
  const int expected = LabelComponents(source, expectedLabels, kValue, expectedRegions, minimumSize);
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE("minimum size " + std::to_string(minimumSize) + ", threads " + std::to_string(threads));
    IntPlane labels(1, 1);
    std::vector<Region> regions;
    ASSERT_EQ(FastLabelComponents(source, labels, kValue, regions, minimumSize, threads), expected);
    EXPECT_EQ(labels, expectedLabels);
    EXPECT_EQ(regions, expectedRegions);

    // Each region's runs, in raster order, hold exactly its pixels; row by
    // row they are the rows' stretches of one label.
    RunsByRow inRows;
    const LabelledRuns runs = LabelRuns(source, kValue, minimumSize, threads, &inRows);
    ASSERT_EQ(inRows.rowStart.size(), static_cast<std::size_t>(source.Height()) + 1);
    for (int y = 0; y < source.Height(); ++y) {
      std::vector<LabelledRun> expectedRow;
      for (int x = 0; x < source.Width(); ++x) {
        const std::int32_t label = expectedLabels[y][x];
        if (!label) continue;
        if (!expectedRow.empty() && expectedRow.back().label == label && expectedRow.back().last == x - 1) {
          expectedRow.back().last = x;
        } else {
          expectedRow.push_back({x, x, label});
        }
      }
      const std::span<const LabelledRun> row = inRows.Row(y);
      ASSERT_EQ(row.size(), expectedRow.size()) << "row " << y;
      for (std::size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i].first, expectedRow[i].first);
        EXPECT_EQ(row[i].last, expectedRow[i].last);
        EXPECT_EQ(row[i].label, expectedRow[i].label);
      }
    }
    ASSERT_EQ(runs.Count(), expected);
    for (int r = 1; r <= expected; ++r) {
      std::int64_t pixels = 0;
      const Run* previous = nullptr;
      for (const Run& run : runs.RunsOf(r)) {
        if (previous) {
          EXPECT_TRUE(run.y > previous->y || (run.y == previous->y && run.first > previous->last + 1));
        }
        for (int x = run.first; x <= run.last; ++x) EXPECT_EQ(expectedLabels[run.y][x], r);
        pixels += run.last - run.first + 1;
        previous = &run;
      }
      EXPECT_EQ(runs.pixels[r], pixels);
    }
  }
}

TEST(LabelRuns, EqualsTheRegionGrowingOnNoise) {
  struct Size {
    int width, height;
  };
  for (const Size size : {Size{1, 1}, Size{17, 1}, Size{1, 17}, Size{5, 5}, Size{7, 13}, Size{64, 3}, Size{67, 45},
                          Size{200, 150}, Size{0, 4}}) {
    for (int percent : {0, 20, 45, 60, 85, 100}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " at " + std::to_string(percent));
      const BytePlane source = Noise(size.width, size.height, percent, size.width * 1000u + percent);
      for (int minimumSize : {1, 3, 40}) ExpectSameLabelling(source, minimumSize);
    }
  }
}

// Arms that meet only further down, a spiral, and diagonal steps: sets that
// join after several rows must still take the number of their first pixel.
TEST(LabelRuns, EqualsTheRegionGrowingOnShapesThatJoinLate) {
  const BytePlane shapes = test::PlaneFromText(
      {"x.x.x...xxxxxxx...x", "x.x.x...x.....x..x.", "x.x.x...x.xxx.x.x..", "x.xxx...x.x.x.x.x..",
       "x.......x.x...x..x.", "xxxxxxx.x.xxxxx...x", "........x.........x", "xxxxxxxxx...x.x.x.x"},
      [](char c) { return c == 'x' ? kValue : 0; });
  for (int minimumSize : {1, 2, 10, 30}) ExpectSameLabelling(shapes, minimumSize);
}

}  // namespace
}  // namespace sd
