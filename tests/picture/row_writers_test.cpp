// The BMP, PNG and JPEG sinks: whatever the bands, the bytes of the
// whole-picture save; nothing left behind without Commit or after a failure.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "picture/picture_file.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::TempDir;

// The widest colour picture's rows are 180 kB: a BMP chunk holds 5 of them
// and is written in the middle of a band of 7; so does a PNG segment. The
// 1500 x 800 picture's PNG file is compressed on worker threads in segments
// of 232 rows (colour, four) or 698 (gray, two); bands of 7 and 500 rows
// straddle their bounds.
TEST(PictureRowSink, AnyBandsGiveTheBytesOfTheWholePictureSave) {
  TempDir dir;
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {37, 11}, {60001, 9}, {1500, 800}};
  for (const std::string extension : {"bmp", "png", "jpg"})
    for (const PixelFormat format : {PixelFormat::Bgr24, PixelFormat::Indexed8})
      for (const auto& [width, height] : sizes) {
        const Bitmap picture = test::Pattern(width, height, format);
        const std::string whole = dir / ("whole." + extension), banded = dir / ("banded." + extension);
        SavePicture(whole, picture);
        if (extension != "jpg") {
          EXPECT_EQ(LoadPicture(whole), picture) << whole;
        }
        for (const int band : {1, 7, 500, height}) {
          if (band > height) continue;
          const std::unique_ptr<RowSink> sink = CreatePictureRowSink(banded, width, height, format);
          test::WriteInBands(*sink, picture, band);
          EXPECT_EQ(test::ReadFile(banded), test::ReadFile(whole))
              << extension << " " << width << " x " << height << " in bands of " << band;
        }
      }
}

// Writes a width x 300 noise picture in bands of 7 rows to `path` and
// commits.
void SaveNoiseInBands(const std::string& path, int width) {
  const std::unique_ptr<RowSink> sink = CreatePictureRowSink(path, width, 300, PixelFormat::Bgr24);
  test::WriteInBands(*sink, test::Noise(width, 300, 3), 7);
}

// The wide PNG picture is compressed in several segments on worker threads,
// still busy when the write fails or the sink goes without Commit.
TEST(PictureRowSink, LeavesNothingWithoutCommitOrAfterAFailedWrite) {
  TempDir dir;
  const std::vector<std::string> names = {"old.bmp", "old.jpg", "old.png", "wide.png"};
  const auto widthOf = [](const std::string& name) { return name == "wide.png" ? 4000 : 300; };
  for (const std::string& name : names) test::WriteFile(dir / name, {1, 2, 3});
  for (const std::string& name : names) {
    const Bitmap half = test::Noise(widthOf(name), 150, 5);
    const std::unique_ptr<RowSink> sink = CreatePictureRowSink(dir / name, widthOf(name), 300, PixelFormat::Bgr24);
    sink->WriteRows(150, half.Row(0), nullptr);
  }
  // The file-size limit stands in for a full disk.
  std::vector<std::string> errors;
  test::WithFileSizeLimit(4096, [&] {
    for (const std::string& name : names) {
      errors.push_back(ErrorOf([&] { SaveNoiseInBands(dir / name, widthOf(name)); }));
    }
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(errors[i], "Cannot write file " + dir / names[i] + ": File too large");
    EXPECT_EQ(test::ReadFile(dir / names[i]), Bytes({1, 2, 3}));
  }
  EXPECT_EQ(dir.Names(), names);
}

// A BMP file's sizes are 32-bit: 1078 bytes of headers and palette and
// 65532 x 65539 gray pixels fit, one more row does not.
TEST(PictureRowSink, RefusesABmpPastItsSizesBeforeCreatingIt) {
  TempDir dir;
  EXPECT_EQ(ErrorOf([&] { CreatePictureRowSink(dir / "huge.bmp", 65532, 65540, PixelFormat::Indexed8); }),
            "Picture is too large for a BMP file: 65532 x 65540 pixels");
  EXPECT_EQ(ErrorOf([&] { CreatePictureRowSink(dir / "huge.bmp", 40000, 40000, PixelFormat::Bgr24); }),
            "Picture is too large for a BMP file: 40000 x 40000 pixels");
  EXPECT_TRUE(dir.Names().empty());
  EXPECT_TRUE(CreatePictureRowSink(dir / "largest.bmp", 65532, 65539, PixelFormat::Indexed8));
  EXPECT_EQ(ErrorOf([&] { CreatePictureRowSink(dir / "empty.png", 0, 5, PixelFormat::Bgr24); }),
            "Cannot save an empty picture to " + dir / "empty.png");
  EXPECT_TRUE(dir.Names().empty());
}

}  // namespace
}  // namespace sd
