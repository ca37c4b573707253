// The fast path against the reference on every sample picture and on every
// colour there is (slow: the reference takes about a minute for all).
#include <gtest/gtest.h>

#include <filesystem>

#include "picture/picture_file.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

TEST(FastSamplePictures, EveryPictureGivesTheReferenceBytes) {
  ASSERT_TRUE(std::filesystem::is_directory(SD_DATA_DIR)) << "no sample pictures in " << SD_DATA_DIR;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SD_DATA_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".jpg" && ext != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bitmap picture = LoadPicture(entry.path().string());
    const RatioResult expectedRatio = RatioImage(picture, {.reference = true});
    const DetectionResult expected =
        DetectShadows(picture, expectedRatio.ratio, expectedRatio.colour, {.reference = true});
    const RatioResult ratio = RatioImage(picture);
    ASSERT_TRUE(ratio.ratio == expectedRatio.ratio);
    const DetectionResult result = DetectShadows(picture, ratio.ratio, ratio.colour);
    EXPECT_TRUE(result.marks == expected.marks);
    EXPECT_TRUE(result.detection == expected.detection);
    ++pictures;
  }
  EXPECT_GT(pictures, 0);
}

// All 2^24 colours, one per pixel of a 4096 x 4096 picture: the colour
// transform in double precision must pick the reference's bins and mapped
// values for each.
TEST(FastSamplePictures, EveryColourMapsAsInTheReference) {
  Bitmap picture(4096, 4096, PixelFormat::Bgr24);
  for (int y = 0; y < 4096; ++y) {
    std::uint8_t* row = picture.Row(y);
    for (int x = 0; x < 4096; ++x) {
      const int colour = y * 4096 + x;
      row[3 * x] = static_cast<std::uint8_t>(colour);
      row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
      row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
  }
  const ColourPlanes colour = SplitColour(picture);
  const float threshold = RatioThreshold(HistogramOfRatios(colour), std::int64_t{4096} * 4096);
  EXPECT_TRUE(FastMappedRatios(colour, 0) == MapRatios(colour, threshold));
}

}  // namespace
}  // namespace sd
