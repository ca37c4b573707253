// A COG written as pieces by several workers and assembled: the bytes of
// the one writer's file for any cut of the rows, including the overview
// rows no piece determines alone; pieces that make no picture are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "geo/cog_assembler.h"
#include "geo/cog_piece.h"
#include "tests/geo/cog_test_pictures.h"
#include "tests/geo/raster_fixtures.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::TempDir;

// Writes the rows [top, bottom) as a piece at `path`, in bands of 100 rows;
// its description as the bytes it travels as.
geo::CogPieceDescription WritePiece(const std::string& path, const test::CogPicture& p, int top, int bottom) {
  geo::CogPiece piece(path, p.shape, top, bottom, 2);
  const std::size_t rowBytes = static_cast<std::size_t>(p.shape.width) * p.shape.bands;
  for (int y = top; y < bottom; y += 100) {
    const int count = std::min(100, bottom - y);
    piece.WriteRows(count, &p.rows[y * rowBytes],
                    p.valid.empty() ? nullptr : &p.valid[static_cast<std::size_t>(y) * p.shape.width]);
  }
  return geo::CogPieceDescription::Parse(piece.Finish().Serialize());
}

// The file assembled from pieces of the given heights (the last one to the
// picture's bottom).
test::Bytes Assembled(const TempDir& dir, const test::CogPicture& p, const std::vector<int>& heights) {
  std::vector<std::string> paths;
  std::vector<geo::CogPieceDescription> descriptions;
  int top = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    const int bottom = i + 1 == heights.size() ? p.shape.height : top + heights[i];
    paths.push_back(dir / ("piece" + std::to_string(i)));
    descriptions.push_back(WritePiece(paths.back(), p, top, bottom));
    top = bottom;
  }
  geo::CogAssembler(dir / "assembled.tif", p.georeference, 2).Write(paths, descriptions);
  return test::ReadFile(dir / "assembled.tif");
}

TEST(CogPieces, AnyCutGivesTheBytesOfTheOneWriter) {
  const struct {
    geo::CogShape shape;
    std::vector<std::vector<int>> cuts;
  } cases[] = {
      {{1100, 2600, 1, true, geo::Overviews::kNearest, geo::kCodesNoData},
       {{2600}, {512, 512, 512, 512, 512, 40}, {1024, 512, 1024, 40}, {512, 2088}}},
      {{700, 1300, 3, false, geo::Overviews::kAveraged, std::nullopt}, {{512, 788}, {1024, 276}}},
      {{600, 1100, 3, true, geo::Overviews::kAveraged, std::nullopt}, {{512, 512, 76}}},
      // Eleven levels: the pieces' edges fall inside the rows of the highest,
      // which the assembly reduces from rows of two pieces.
      {{3, 263000, 1, true, geo::Overviews::kNearest, geo::kCodesNoData}, {{1536, 3584, 0}, {512, 1024, 512, 0}}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    const test::CogPicture picture = test::MakeCogPicture(c.shape, test::EstonianGrid());
    test::WriteCogPicture(dir / "one.tif", picture, 333);
    const test::Bytes one = test::ReadFile(dir / "one.tif");
    for (const std::vector<int>& cut : c.cuts) {
      SCOPED_TRACE(testing::Message() << c.shape.width << " x " << c.shape.height << " in " << cut.size()
                                      << " pieces, the first of " << cut[0]);
      EXPECT_TRUE(Assembled(dir, picture, cut) == one);
    }
  }
}

TEST(CogPieces, PiecesThatMakeNoPictureAreRefusedAndLeaveNothing) {
  TempDir dir;
  const geo::CogShape shape{300, 1100, 1, true, geo::Overviews::kNearest, geo::kCodesNoData};
  const test::CogPicture picture = test::MakeCogPicture(shape, {});
  const geo::CogPieceDescription upper = WritePiece(dir / "upper", picture, 0, 512);
  const geo::CogPieceDescription lower = WritePiece(dir / "lower", picture, 512, 1100);
  geo::CogPieceDescription otherShape = lower;
  otherShape.shape.overviews = geo::Overviews::kAveraged;
  const std::string target = dir / "out.tif";
  const geo::CogAssembler assembler(target, {}, 0);
  const struct {
    std::vector<std::string> paths;
    std::vector<geo::CogPieceDescription> descriptions;
  } refused[] = {
      {{dir / "lower", dir / "upper"}, {lower, upper}},  // out of order
      {{dir / "upper"}, {upper}},                        // short of the bottom
      {{dir / "upper", dir / "lower"}, {upper, otherShape}},
  };
  for (const auto& r : refused)
    EXPECT_EQ(test::ErrorOf([&] { assembler.Write(r.paths, r.descriptions); }),
              "Cannot write file " + target + ": the pieces do not make one picture");
  EXPECT_EQ(test::ErrorOf([&] {
              assembler.Write({dir / "upper", dir / "gone"}, {upper, lower});
            }).rfind("Cannot read file " + dir / "gone", 0),
            0u);

  std::string damaged = upper.Serialize();
  damaged.resize(damaged.size() - 3);
  EXPECT_EQ(test::ErrorOf([&] { geo::CogPieceDescription::Parse(damaged); }),
            "Cannot read a COG piece's description: it is damaged");
  EXPECT_THROW(geo::CogPiece(dir / "p", shape, 100, 612, 0), std::invalid_argument);
  EXPECT_THROW(geo::CogPiece(dir / "p", shape, 0, 600, 0), std::invalid_argument);
  {
    geo::CogPiece unfinished(dir / "unfinished", shape, 0, 512, 0);
    unfinished.WriteRows(1, picture.rows.data(), picture.valid.data());
    EXPECT_THROW(unfinished.Finish(), std::logic_error);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"lower", "upper"}));
}

}  // namespace
}  // namespace sd
