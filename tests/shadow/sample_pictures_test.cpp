// The detection of every sample picture, from the picture file through the
// ratio image: marks and detection picture must agree pixel by pixel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "analysis/whole_picture.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "tests/shadow/detection_check.h"

namespace sd {
namespace {

TEST(DetectShadowsOnSamples, MarksAndPictureAgree) {
  const std::filesystem::path folder = SD_DATA_DIR;
  ASSERT_TRUE(std::filesystem::is_directory(folder)) << "no sample pictures in " << folder;
  int pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".jpg" && extension != ".bmp") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const Bitmap picture = LoadPicture(entry.path().string());
    const RatioResult ratio = RatioImage(picture);
    const auto start = std::chrono::steady_clock::now();
    const DetectionResult result = DetectShadows(picture, ratio.ratio, ratio.colour);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    RecordProperty(entry.path().filename().string(), std::to_string(took.count()));
    test::ExpectDetectionAgreesWithMarks(picture, result);
    ++pictures;
  }
  EXPECT_GT(pictures, 0);
}

}  // namespace
}  // namespace sd
