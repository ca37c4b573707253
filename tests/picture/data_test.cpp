// Every sample picture loads with the size its name gives, and comes back
// unchanged from a BMP and whole-sized from a JPEG.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>

#include "picture/picture_file.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

TEST(SamplePictures, LoadAndSaveEveryOne) {
  ASSERT_TRUE(std::filesystem::is_directory(SD_DATA_DIR)) << "no sample pictures in " << SD_DATA_DIR;
  test::TempDir dir;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(SD_DATA_DIR)) {
    // Names end in _WIDTHxHEIGHT.jpg or .bmp.
    const std::string name = entry.path().filename();
    int width = 0, height = 0;
    const std::size_t last = name.find_last_of('_');
    if (last == std::string::npos || std::sscanf(name.c_str() + last, "_%dx%d.", &width, &height) != 2) continue;
    SCOPED_TRACE(name);
    ++seen;
    const Bitmap bitmap = LoadPicture(entry.path());
    EXPECT_EQ(bitmap.Width(), width);
    EXPECT_EQ(bitmap.Height(), height);
    EXPECT_EQ(bitmap.Format(), PixelFormat::Bgr24);

    SavePicture(dir / "copy.bmp", bitmap);
    EXPECT_EQ(LoadPicture(dir / "copy.bmp"), bitmap);
    SavePicture(dir / "copy.jpg", bitmap);
    const Bitmap jpeg = LoadPicture(dir / "copy.jpg");
    EXPECT_EQ(jpeg.Width(), bitmap.Width());
    EXPECT_EQ(jpeg.Height(), bitmap.Height());
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace sd
