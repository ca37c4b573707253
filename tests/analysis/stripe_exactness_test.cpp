// The analysis in stripes gives the whole-picture analysis's bytes: the ratio
// image, the marks, the detection picture and the mask, for stripes of one
// row, a few rows and many, on odd sizes, noise and pixels without data.
#include <gtest/gtest.h>

#include <cstring>

#include <string>

#include "core/validity.h"
#include "tests/fast/test_pictures.h"
#include "tests/analysis/stripe_comparison.h"

namespace sd {
namespace {

using testing_stripes::EmptyStripesOfEachPass;
using testing_stripes::ExpectStripesMatch;
using testing_stripes::SamplePicture;

TEST(StripeAnalysis, OddSizesAndNoise) {
  using namespace testing_fast;
  const struct {
    const char* name;
    Bitmap picture;
  } cases[] = {
      {"5 x 5 noise", PictureOf(NoisePlane(5, 5, 1), NoisePlane(5, 5, 2), NoisePlane(5, 5, 3))},
      {"37 x 23 noise", PictureOf(NoisePlane(37, 23, 4), NoisePlane(37, 23, 5), NoisePlane(37, 23, 6))},
      {"97 x 61 scene", PictureOf(ScenePlane(97, 61), ScenePlane(97, 61), NoisePlane(97, 61, 7))},
      {"6 x 40 column", PictureOf(NoisePlane(6, 40, 8), ScenePlane(6, 40), NoisePlane(6, 40, 9))},
  };
  for (const auto& c : cases) ExpectStripesMatch(c.name, c.picture, {}, {1, 2, 3, 5, 6, 13});
}

TEST(StripeAnalysis, PixelsWithoutData) {
  const Bitmap picture = SamplePicture("aerial_ee_40cm_school_500x500.jpg");
  ValidityPlane valid(picture.Width(), picture.Height());
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      valid[y][x] = (x > 40 && y > 25 && x + y < 850 && (x * 7 + y * 3) % 97 != 0) ? 1 : 0;
  ExpectStripesMatch("collar and holes", picture, valid, {1, 9, 100});

  ValidityPlane none(picture.Width(), picture.Height());
  ExpectStripesMatch("no pixel with data", picture, none, {16});
}

// A mosaic's tile on empty canvas: rows of pixels without data, all black,
// above and below it, and a column of them beside it; a grey canvas pixel
// in one row.
struct CanvasCase {
  Bitmap picture;
  ValidityPlane valid;
};
CanvasCase TileOnCanvas(int canvasAbove, int canvasBelow) {
  const Bitmap tile = SamplePicture("aerial_ee_40cm_school_500x500.jpg");
  const int width = 120, height = canvasAbove + 120 + canvasBelow;
  CanvasCase made{Bitmap(width, height, PixelFormat::Bgr24), ValidityPlane(width, height)};
  for (int y = 0; y < 120; ++y)
    for (int x = 10; x < width; ++x) {
      std::memcpy(made.picture.Row(canvasAbove + y) + 3 * x, tile.Row(200 + y) + 3 * (190 + x), 3);
      made.valid[canvasAbove + y][x] = 1;
    }
  std::memset(made.picture.Row(height - 3), 128, 3 * width);
  return made;
}

// The stripes of empty canvas take their rows from a small band of it: the
// same bytes, and the passes before the region passes spare the stripes
// whose reach holds only canvas.
TEST(StripeAnalysis, EmptyCanvas) {
  struct Case {
    const char* name;
    DetectionMethod method;
    int above, below, rows;
    std::vector<int> empty;  // by group of passes
  };
  const Case cases[] = {
      // Stripes of 30 rows, the tile in stripes 7 to 10, the grey row in the
      // last: the first pass spares the 15 all-black stripes, the later ones
      // those with all-black stripes within 24 rows either side (twice the
      // smoothing's and the energy's halos): 0 to 5 and 12 to 17.
      {"specified", DetectionMethod::kHueRatio, 210, 270, 30, {15, 12, 12, 12, 0, 0, 0, 0, 0}},
      // The robust detection looks 134 rows away: stripes of 300 rows, the
      // tile in stripe 4 of 8.
      {"robust", DetectionMethod::kRobust, 1200, 900, 300, {6, 3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CanvasCase canvas = TileOnCanvas(c.above, c.below);
    EXPECT_EQ(EmptyStripesOfEachPass(canvas.picture, canvas.valid, c.rows, c.method), c.empty);
    ExpectStripesMatch(c.name, canvas.picture, canvas.valid, {c.rows, c.rows + 11}, 0, c.method);
  }
}

TEST(StripeAnalysis, ThreadCountsGiveTheSameBytes) {
  const Bitmap picture = SamplePicture("fig_bowl_643x435.bmp");
  for (int threads : {1, 2, 3}) ExpectStripesMatch("fig bowl", picture, {}, {5, 50}, threads);
}

// The robust detection reads the picture's rows far beyond a stripe: every
// stripe height, from one row to more than its reach, gives its bytes.
TEST(StripeAnalysis, RobustDetection) {
  using namespace testing_fast;
  const Bitmap school = SamplePicture("aerial_ee_40cm_school_500x500.jpg");
  ExpectStripesMatch("school", school, {}, {1, 7, 85, 200}, 0, DetectionMethod::kRobust);
  ExpectStripesMatch("97 x 61 scene", PictureOf(ScenePlane(97, 61), ScenePlane(97, 61), NoisePlane(97, 61, 7)), {},
                     {1, 2, 13}, 3, DetectionMethod::kRobust);
  ValidityPlane valid(school.Width(), school.Height());
  for (int y = 0; y < school.Height(); ++y)
    for (int x = 0; x < school.Width(); ++x) valid[y][x] = (x > 40 && x + y < 850 && (x * 7 + y * 3) % 97 != 0);
  ExpectStripesMatch("school, collar and holes", school, valid, {3, 100}, 2, DetectionMethod::kRobust);
}

}  // namespace
}  // namespace sd
