// PNG and PGM files: round trips, every stored layout, and damaged files.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "picture/pgm_reader.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "picture/png_reader.h"
#include "tests/picture/test_files.h"
#include "tests/picture/test_png.h"

namespace sd {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::Pattern;
using test::PngLayout;
using test::TempDir;

// An 8-bit gray bitmap of one row holding `levels`.
Bitmap GrayRow(const Bytes& levels) {
  Bitmap bitmap(static_cast<int>(levels.size()), 1, PixelFormat::Indexed8);
  std::copy(levels.begin(), levels.end(), bitmap.Row(0));
  return bitmap;
}

// Takes the samples in the order of a Bgr24 row, so a PNG pixel stored as 1, 2, 3 is expected as
// ColourPixel(3, 2, 1).
Bitmap ColourPixel(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  Bitmap bitmap(1, 1, PixelFormat::Bgr24);
  bitmap.Row(0)[0] = blue;
  bitmap.Row(0)[1] = green;
  bitmap.Row(0)[2] = red;
  return bitmap;
}

// The large pictures span several of the writer's segments of about 1 MB of
// filtered rows, each compressed on its own and joined into one zlib stream:
// three for the colour ones (noise: segments that do not compress, in more
// than one IDAT chunk each), six for the gray one, more than the writer
// keeps in flight with two or three threads. Whatever the threads, the
// bytes are those of the file written on one.
TEST(PngFile, RoundTripsGrayAndColourAndWritesOtherPalettesAsRgb) {
  TempDir dir;
  const Bitmap colour = Pattern(5, 3, PixelFormat::Bgr24);
  const Bitmap gray = Pattern(5, 3, PixelFormat::Indexed8);
  LogicalPalette palette = MakeGrayPalette();
  palette.entries[7] = PaletteEntry{1, 2, 3, 0};
  // Takes the bitmap by value, so `gray` keeps its gray palette for its own case.
  const auto tinted = [&](Bitmap bitmap) {
    bitmap.SetPalette(palette);
    return bitmap;
  };
  const Bitmap largeColour = test::Noise(1000, 700, 1);
  const Bitmap largeGray = Pattern(2048, 2600, PixelFormat::Indexed8);
  const Bitmap largeTinted = tinted(Pattern(1000, 700, PixelFormat::Indexed8));

  // `bitmap` is a reference, which spares copies of the large pictures. The temporary from
  // tinted(gray) lives as long as the array, because braces initialise the member directly;
  // building a case through a function or constructor would leave it dangling.
  const struct {
    const char* name;
    const Bitmap& bitmap;
    Bitmap expected;
    int colourType;
  } cases[] = {
      {"colour.png", colour, colour, PNG_COLOR_TYPE_RGB},
      {"gray.PNG", gray, gray, PNG_COLOR_TYPE_GRAY},
      {"tinted.Png", tinted(gray), ToBgr24(tinted(gray)), PNG_COLOR_TYPE_RGB},
      {"large.png", largeColour, largeColour, PNG_COLOR_TYPE_RGB},
      {"large-gray.png", largeGray, largeGray, PNG_COLOR_TYPE_GRAY},
      {"large-tinted.png", largeTinted, ToBgr24(largeTinted), PNG_COLOR_TYPE_RGB},
  };
  for (const auto& c : cases) {
    // The file written on one thread is the reference for the other thread counts below.
    SavePicture(dir / c.name, c.bitmap, 1);
    const Bytes file = test::ReadFile(dir / c.name);
    // The bytes at 24 and 25 are read next, and a shorter file must stop the test first.
    ASSERT_GT(file.size(), 26u);
    EXPECT_TRUE(HasPngSignature(file.data())) << c.name;
    // The signature takes 8 bytes, the length and type of the first chunk 8 more, and width and
    // height another 8.
    EXPECT_EQ(file[24], 8) << c.name;  // bit depth
    EXPECT_EQ(file[25], c.colourType) << c.name;
    EXPECT_EQ(LoadPicture(dir / c.name), c.expected) << c.name;
    // PNG puts one filter byte before each row: a colour row of 5 pixels takes 16 bytes, so 3 rows
    // inflate to 48.
    const std::size_t rowBytes = c.bitmap.Width() * (c.colourType == PNG_COLOR_TYPE_GRAY ? 1 : 3) + 1;
    EXPECT_EQ(test::InflatedPngRows(file).size(), rowBytes * c.bitmap.Height()) << c.name;
    // Each count overwrites the same file, which is compared before the next one is written.
    for (const int threads : {2, 3, 8}) {
      SavePicture(dir / "threads.png", c.bitmap, threads);
      EXPECT_EQ(test::ReadFile(dir / "threads.png"), file) << c.name << " on " << threads << " threads";
    }
  }
}

TEST(PngReader, ReadsEveryColourTypeAndDepthAsEightBitSamples) {
  // The 4-bit file stores these indexes as 0x02 and 0x10, high half first; the last half byte only
  // fills the row.
  Bitmap palettePicture = GrayRow({0, 2, 1});
  LogicalPalette palette{};  // entries the file does not list are black
  palette.entries[0] = PaletteEntry{10, 20, 30, 0};
  palette.entries[1] = PaletteEntry{40, 50, 60, 0};
  palette.entries[2] = PaletteEntry{70, 80, 90, 0};
  palettePicture.SetPalette(palette);
  const std::vector<png_color> fileEntries{{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};

  Bitmap square = Pattern(5, 5, PixelFormat::Indexed8);
  Bytes squareRows;
  // PNG rows have no padding to 4 bytes, so only the 5 pixels of each row are collected.
  for (int y = 0; y < 5; ++y) squareRows.insert(squareRows.end(), square.Row(y), square.Row(y) + 5);

  // Alpha is dropped, not blended: the pixel of level 20 with alpha 0 stays 20. Low depths are
  // stretched to the full range, so a 1-bit sample of 1 becomes 255. In the 16-bit colour case
  // 0x0101 is 257, and 257 * 255 / 65535 is exactly 1.
  const struct {
    const char* what;
    PngLayout layout;
    Bitmap expected;
  } cases[] = {
      {"gray + alpha", {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {10, 255, 20, 0}, {}}, GrayRow({10, 20})},
      {"1-bit gray", {3, 1, PNG_COLOR_TYPE_GRAY, 1, {0b10100000}, {}}, GrayRow({255, 0, 255})},
      // v * 255 / 65535 rounded: 0x1234 is 18.1, 0x8080 is 128.0, 0x7F7F is 126.99.
      {"16-bit gray", {3, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0x80, 0x80, 0x7F, 0x7F}, {}}, GrayRow({18, 128, 127})},
      {"4-bit palette", {3, 1, PNG_COLOR_TYPE_PALETTE, 4, {0x02, 0x10}, fileEntries}, palettePicture},
      {"RGBA", {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {1, 2, 3, 4}, {}}, ColourPixel(3, 2, 1)},
      {"16-bit RGB", {1, 1, PNG_COLOR_TYPE_RGB, 16, {0x01, 0x01, 0x02, 0x02, 0xFF, 0xFF}, {}}, ColourPixel(255, 2, 1)},
      {"interlaced", {5, 5, PNG_COLOR_TYPE_GRAY, 8, squareRows, {}, true}, square},
  };
  for (const auto& c : cases) {
    const Bytes file = c.layout.Build();
    // The name has no extension, so the content alone must lead to the PNG reader.
    EXPECT_EQ(ReadPicture(MemorySource(file), "mask"), c.expected) << c.what;
  }
}

TEST(PngReader, RefusesDamagedFilesWithTheReason) {
  const Bytes good = PngLayout{4, 4, PNG_COLOR_TYPE_GRAY, 8, Bytes(16, 7), {}}.Build();
  const auto cut = [&](std::size_t length) { return Bytes(good.begin(), good.begin() + length); };
  Bytes badCrc = good;
  // The IHDR chunk has 13 bytes of content from offset 16, so its checksum fills bytes 29 to 32.
  badCrc[30] ^= 1;  // in the IHDR checksum
  // Keeps just the signature, so the reader gets past it and meets a chunk of zeros.
  Bytes garbage(good.begin(), good.begin() + 8);
  garbage.resize(60, 0);
  Bytes noSignature = good;
  noSignature[1] = 'Q';

  // The closing IEND chunk takes 12 bytes, so a cut of 20 also reaches into the chunk before it.
  // The file without a signature still goes to the PNG reader because of its name.
  const struct {
    const char* what;
    Bytes bytes;
    std::string message;
  } cases[] = {
      {"signature only", cut(8), "PNG image is not valid: the file is cut short"},
      {"cut in the data", cut(good.size() - 20), "PNG image is not valid: the file is cut short"},
      {"bad checksum", badCrc, "PNG image is not valid: IHDR: CRC error"},
      {"garbage after the signature", garbage, "PNG image is not valid: [00][00][00][00]: invalid chunk type"},
      {"named .png, no signature", noSignature, "PNG image is not valid: Not a PNG file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ErrorOf([&] { ReadPicture(MemorySource(c.bytes), "mask.png"); }), c.message) << c.what;
  }
  // Only the declared size is large; the data remains that of a 4 x 4 picture, so the refusal has
  // to come from the header.
  EXPECT_EQ(ErrorOf([&] { ReadPng(MemorySource(test::WithPngSize(good, 60000, 60000))); }),
            "Picture is too large: 60000 x 60000 pixels, the limit is 1073741824 pixels");
}

TEST(PgmReader, ReadsBinaryFilesOfAnyMaxval) {
  // Joins a text header and raw samples. The samples are passed apart because a zero byte would
  // end a string literal early.
  const auto file = [](const std::string& header, const Bytes& samples) {
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    return bytes;
  };
  // With a maxval of 1 a sample of 1 becomes 255, and the 7 above the maxval is held at 255 too. A
  // maxval of 65535 means two bytes a sample: 0x8080 scales to 128.
  const struct {
    Bytes bytes;
    Bitmap expected;
  } cases[] = {
      {file("P5 3 1 255\n", {0, 200, 255}), GrayRow({0, 200, 255})},
      {file("P5\n# drawn by hand\n3 1\n255\n", {0, 32, 9}), GrayRow({0, 32, 9})},
      {file("P5 3 1 1\n", {0, 1, 7}), GrayRow({0, 255, 255})},
      {file("P5 2 1 65535\n", {0x80, 0x80, 0xFF, 0xFF}), GrayRow({128, 255})},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadPicture(MemorySource(c.bytes), "mask.pgm"), c.expected);

  // In turn: the text variant P2, three samples where 2 x 2 needs four, a width of zero, and a
  // maxval above 65535. The samples here are part of the string, so none of them may be a zero
  // byte.
  for (const std::string bad : {"P2 1 1 255\n0\n", "P5 2 2 255\n\x01\x02\x03", "P5 0 1 255\n", "P5 1 1 70000\n  "}) {
    EXPECT_EQ(ErrorOf([&] { ReadPgm(MemorySource(file(bad, {}))); }), "PGM image is not valid") << bad;
  }
}

}  // namespace
}  // namespace sd
