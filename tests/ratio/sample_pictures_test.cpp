// The ratio image of every sample picture: computed without error, of the
// picture's size, and with the picture's channels in the colour planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"

namespace sd {
namespace {

// Returns the JPEG and BMP files of the data directory, sorted because directory order is
// unspecified.
std::vector<std::filesystem::path> SamplePictures() {
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  // With the error code a missing directory gives an empty list instead of an exception, and the
  // caller reports it.
  for (const auto& entry : std::filesystem::directory_iterator(SD_DATA_DIR, error)) {
    std::string extension = entry.path().extension().string();
    // Lower-casing lets names ending in .JPG or .BMP through too.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
    if (extension == ".jpg" || extension == ".jpeg" || extension == ".bmp") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(RatioSamplePicturesTest, RatioImageOfEveryPicture) {
  const auto paths = SamplePictures();
  // Without this check an empty list would skip the loop and the test would pass having examined
  // nothing.
  ASSERT_FALSE(paths.empty()) << "no sample pictures in " << SD_DATA_DIR;
  for (const auto& path : paths) {
    SCOPED_TRACE(path.filename().string());
    const Bitmap picture = LoadPicture(path.string());
    const RatioResult result = RatioImage(picture);
    ASSERT_EQ(result.ratio.Width(), picture.Width());
    ASSERT_EQ(result.ratio.Height(), picture.Height());
    ASSERT_EQ(result.ratio.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(result.ratio.Palette(), MakeGrayPalette());
    ASSERT_EQ(result.colour.red.Width(), picture.Width());
    ASSERT_EQ(result.colour.red.Height(), picture.Height());
    std::set<int> levels;
    // Every seventh row keeps large pictures quick. Skipping rows can only lower the number of
    // levels found, so the limit stays valid.
    for (int y = 0; y < picture.Height(); y += 7)
      for (int x = 0; x < picture.Width(); ++x) levels.insert(result.ratio.Row(y)[x]);
    EXPECT_GT(levels.size(), 16u) << "a photograph gives many gray levels";
    const int y = picture.Height() / 2, x = picture.Width() / 3;
    // The byte offsets 3x and 3x + 2 hold for 24-bit pixels; an 8-bit picture stores palette
    // indices instead.
    if (picture.Format() == PixelFormat::Bgr24) {
      EXPECT_EQ(result.colour.red.Row(y)[x], picture.Row(y)[3 * x + 2]);
      EXPECT_EQ(result.colour.blue.Row(y)[x], picture.Row(y)[3 * x]);
    }
  }
}

}  // namespace
}  // namespace sd
