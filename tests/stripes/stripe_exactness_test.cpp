// The analysis in stripes gives the whole-picture analysis's bytes: the ratio
// image, the marks, the detection picture and the mask, for stripes of one
// row, a few rows and many, on odd sizes, noise, pixels without data and
// the sample pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "stripes/stripe_analysis.h"
#include "tests/fast/test_pictures.h"
#include "tests/stripes/row_fixtures.h"

namespace sd {
namespace {

using testing_stripes::BitmapRows;
using testing_stripes::KeptRows;
using testing_stripes::RowBytes;

// Each vector holds one result with its rows joined end to end: one byte per pixel for ratio,
// marks and mask, three for detection. Both ways of analysing fill this same layout, so they can
// be compared byte for byte.
struct Results {
  std::vector<std::uint8_t> ratio, marks, detection, mask;
};

Results WholeAnalysis(const Bitmap& picture, const ValidityPlane& valid) {
  const RatioResult ratio = RatioImage(picture, valid);
  const DetectionResult detection = DetectShadows(picture, ratio.ratio, ratio.colour, valid);
  Results results{RowBytes(ratio.ratio), {}, RowBytes(detection.detection), {}};
  results.marks.assign(detection.marks.Data(), detection.marks.Data() + detection.marks.Size());
  // The expected mask is derived here, mark by mark, so the stripes' mask is checked against the
  // marks of the whole picture.
  for (std::uint8_t mark : results.marks) results.mask.push_back(IsShadowMark(mark) ? 255 : 0);
  return results;
}

// Runs the analysis with one collecting sink per result and returns what the sinks kept. The sinks
// are locals passed by address, so they must outlive the AnalyseInStripes call.
Results StripeAnalysis(const Bitmap& picture, const ValidityPlane& valid, int rows, int threads) {
  BitmapRows source(picture, valid);
  const int width = picture.Width();
  KeptRows ratio(width), marks(width), detection(3 * width), mask(width);
  StripeSettings settings;
  settings.rows = rows;
  settings.threads = threads;
  settings.tempDir = std::filesystem::temp_directory_path().string();
  // The sinks go in as detection, ratio, mask, marks, while Results is ordered ratio, marks,
  // detection, mask. Swapping two one-byte sinks would still compile and show up only as differing
  // bytes.
  AnalyseInStripes(source, settings, [&](bool) { return StripeSinks{&detection, &ratio, &mask, &marks}; });
  return {ratio.bytes, marks.bytes, detection.bytes, mask.bytes};
}

// The first byte where two results differ, as a pixel position.
std::string FirstDifference(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                            int rowBytes) {
  // Checking the sizes first keeps the loop's index valid in both vectors and reports missing or
  // extra rows as such.
  if (expected.size() != actual.size()) return "sizes " + std::to_string(expected.size()) + " and " +
                                                std::to_string(actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      // With rowBytes 15, a detection row of 5 pixels, index 17 gives row 1 byte 2, the third byte
      // of that row's first pixel.
      return "row " + std::to_string(i / rowBytes) + " byte " + std::to_string(i % rowBytes) + ": " +
             std::to_string(expected[i]) + " vs " + std::to_string(actual[i]);
    }
  }
  return "";
}

// The whole-picture result is computed once and serves every stripe height. An empty string means
// equality, so a failure prints the position of the first difference; EXPECT rather than ASSERT
// lets all four results report.
void ExpectStripesMatch(const std::string& name, const Bitmap& picture, const ValidityPlane& valid,
                        const std::vector<int>& stripeRows, int threads = 0) {
  const Results whole = WholeAnalysis(picture, valid);
  const int width = picture.Width();
  for (int rows : stripeRows) {
    SCOPED_TRACE(name + ", stripes of " + std::to_string(rows) + " rows, " + std::to_string(threads) + " threads");
    const Results striped = StripeAnalysis(picture, valid, rows, threads);
    EXPECT_EQ(FirstDifference(whole.ratio, striped.ratio, width), "") << "ratio image";
    EXPECT_EQ(FirstDifference(whole.marks, striped.marks, width), "") << "marks";
    EXPECT_EQ(FirstDifference(whole.detection, striped.detection, 3 * width), "") << "detection";
    EXPECT_EQ(FirstDifference(whole.mask, striped.mask, width), "") << "mask";
  }
}

// The conversion to 24 bits gives the three bytes per pixel that the detection rows are measured
// by.
Bitmap SamplePicture(const std::string& name) { return ToBgr24(LoadPicture(std::string(SD_DATA_DIR) + "/" + name)); }

TEST(StripeAnalysis, SamplePicturesInStripesOfOneFewAndManyRows) {
  for (const char* name : {"aerial_ee_40cm_school_500x500.jpg", "china_pagoda_640x427.bmp", "fig_bowl_643x435.bmp",
                           "building_868x600.jpg"}) {
    ExpectStripesMatch(name, SamplePicture(name), {}, {1, 2, 7, 64});
  }
}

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
  // Heights 23 and 61 are divisible by none of these stripe heights above 1, and 6 and 13 exceed
  // the 5-row picture entirely.
  for (const auto& c : cases) ExpectStripesMatch(c.name, c.picture, {}, {1, 2, 3, 5, 6, 13});
}

TEST(StripeAnalysis, PixelsWithoutData) {
  const Bitmap picture = SamplePicture("aerial_ee_40cm_school_500x500.jpg");
  ValidityPlane valid(picture.Width(), picture.Height());
  // Drops columns 0 to 40, rows 0 to 25, the corner where x + y reaches 850, and scattered single
  // pixels. For example, x 50, y 45 gives 350 + 135 = 485 = 5 * 97, a hole.
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      valid[y][x] = (x > 40 && y > 25 && x + y < 850 && (x * 7 + y * 3) % 97 != 0) ? 1 : 0;
  ExpectStripesMatch("collar and holes", picture, valid, {1, 9, 100});

  // Passed on exactly as constructed, so this case depends on the constructor leaving every pixel
  // marked as without data.
  ValidityPlane none(picture.Width(), picture.Height());
  ExpectStripesMatch("no pixel with data", picture, none, {16});
}

TEST(StripeAnalysis, ThreadCountsGiveTheSameBytes) {
  const Bitmap picture = SamplePicture("fig_bowl_643x435.bmp");
  // The reference takes no thread count, so each run is held to the same bytes.
  for (int threads : {1, 2, 3}) ExpectStripesMatch("fig bowl", picture, {}, {5, 50}, threads);
}

}  // namespace
}  // namespace sd
