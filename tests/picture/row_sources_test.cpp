// BMP, JPEG, PNG and PGM files read a band of rows at a time: every stored
// layout gives the whole reader's pixels, damaged files its errors, and a
// header's claimed size costs nothing before its rows are read.
#include <gtest/gtest.h>

#include <algorithm>

#include "picture/picture_file.h"
#include "picture/row_sources.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"
#include "tests/picture/test_jpeg.h"
#include "tests/picture/test_png.h"

namespace sd {
namespace {

using test::Bytes;
using test::TempDir;

const std::string kExample = std::string(SD_SOURCE_DIR) + "/examples/aerial_school_500x500.jpg";

// One test input; both readers get the same bytes and name, so their results can be compared.
struct PictureFile {
  const char* what;
  Bytes bytes;
  std::string name = "picture";
};

std::unique_ptr<RowSource> Stream(const PictureFile& file) {
  return OpenPictureRows(std::make_unique<MemorySource>(file.bytes), file.name);
}

// `count` bytes that differ from their neighbours, each below `below`.
Bytes Varied(std::size_t count, int below = 256) {
  Bytes bytes(count);
  // Neighbours differ by 37 or 38 before the modulo: 0, 37, 74 and so on to 222, then (259 + 1) %
  // 256 = 4. The i / 7 term keeps the sequence from repeating every 256 bytes.
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + i / 7) % below);
  return bytes;
}

// The file is read back before the folder's destructor removes it, so the returned bytes stand on
// their own.
Bytes Saved(const Bitmap& bitmap, const std::string& name) {
  TempDir dir;
  SavePicture(dir / name, bitmap);
  return test::ReadFile(dir / name);
}

TEST(PictureRows, EveryLayoutGivesTheWholeReadersPixels) {
  test::BmpLayout topDownFourBit;
  topDownFourBit.width = 11;
  // A negative height marks the rows as stored from the top down.
  topDownFourBit.height = -9;
  topDownFourBit.bitsPerPixel = 4;
  topDownFourBit.colorsUsed = 16;
  // Sixteen palette entries of 4 bytes. With all 16 present, whatever 4-bit index Varied produces
  // is within the palette.
  topDownFourBit.afterInfo = Varied(64);
  // Eleven 4-bit pixels take 6 bytes, padded to a stride of 8, so the nine rows need 72 bytes.
  topDownFourBit.pixels = Varied(test::BmpStride(11, 4) * 9, 256);
  test::BmpLayout masked32;
  masked32.width = 6;
  masked32.height = 10;
  masked32.bitsPerPixel = 32;
  masked32.compression = 3;
  // Little-endian masks for red, green and blue: 0xFF000000, 0x00FF0000 and 0x0000FF00. The lowest
  // byte of each pixel belongs to no colour, unlike the usual blue-first order.
  masked32.afterInfo = {0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  masked32.pixels = Varied(6 * 4 * 10);

  Bytes inks = Varied(16 * 9 * 4);
  test::PngLayout interlaced{9, 8, PNG_COLOR_TYPE_RGB, 8, Varied(9 * 8 * 3), {}, true};
  // Ten 4-bit pixels pack into 5 bytes a row, and the loop below supplies a colour for each of the
  // 16 possible indices.
  test::PngLayout palette{10, 9, PNG_COLOR_TYPE_PALETTE, 4, Varied(5 * 9), {}};
  for (int i = 0; i < 16; ++i) palette.palette.push_back(png_color{std::uint8_t(i * 15), 7, std::uint8_t(250 - i)});
  // A maximum above 255 makes each sample two bytes, hence the 9 * 8 * 2 bytes that follow.
  std::string pgmHeader = "P5 9 8 1000\n";
  Bytes pgm(pgmHeader.begin(), pgmHeader.end());
  const Bytes samples = Varied(9 * 8 * 2);
  pgm.insert(pgm.end(), samples.begin(), samples.end());

  const PictureFile files[] = {
      {"24-bit BMP", Saved(test::Pattern(13, 11, PixelFormat::Bgr24), "p.bmp")},
      {"8-bit BMP", Saved(test::Pattern(13, 11, PixelFormat::Indexed8), "p.bmp")},
      {"4-bit top-down BMP", topDownFourBit.Build()},
      {"32-bit BMP with masks", masked32.Build()},
      {"colour JPEG", Saved(test::Pattern(21, 17, PixelFormat::Bgr24), "p.jpg")},
      {"gray JPEG", test::EncodeJpeg(Varied(16 * 9), 16, 9, 1, JCS_GRAYSCALE)},
      {"CMYK JPEG", test::EncodeJpeg(inks, 16, 9, 4, JCS_CMYK)},
      {"progressive JPEG", test::EncodeJpeg(Varied(19 * 13 * 3), 19, 13, 3, JCS_RGB, true)},
      {"RGB PNG", Saved(test::Pattern(13, 11, PixelFormat::Bgr24), "p.png")},
      {"gray PNG", Saved(test::Pattern(13, 11, PixelFormat::Indexed8), "p.png")},
      {"16-bit gray PNG", test::PngLayout{4, 9, PNG_COLOR_TYPE_GRAY, 16, Varied(4 * 9 * 2), {}}.Build()},
      {"4-bit palette PNG", palette.Build()},
      {"interlaced PNG", interlaced.Build()},
      {"16-bit PGM", pgm},
  };
  for (const PictureFile& file : files) {
    SCOPED_TRACE(file.what);
    const std::unique_ptr<RowSource> rows = Stream(file);
    EXPECT_FALSE(rows->HasValidity());
    // The whole-picture reader supplies the reference from the same bytes. The empty validity
    // plane means each flag must come back as 1.
    test::ExpectRowsOf(*rows, ReadPicture(MemorySource(file.bytes), file.name), {});
  }
}

TEST(PictureRows, DamagedFilesGiveTheWholeReadersErrors) {
  const Bytes example = test::ReadFile(kExample);
  // The opening bytes are those of a JPEG, but only zeros follow, so there is no further marker to
  // find.
  Bytes zeros{0xFF, 0xD8, 0xFF};
  zeros.resize(1000, 0);
  test::BmpLayout badIndex;
  badIndex.bitsPerPixel = 8;
  badIndex.width = 4;
  badIndex.height = 9;
  badIndex.colorsUsed = 2;
  badIndex.afterInfo = Bytes(8, 0);
  badIndex.pixels = Bytes(4 * 9, 1);
  // Rows are stored bottom-up, so stored row 2 of 9 is row 6 counted from 0 at the top. The
  // palette has entries 0 and 1, which makes 2 the first bad index. The bad row is the last one in
  // the first band of 7.
  badIndex.pixels[4 * 2] = 2;  // past the palette, in the seventh row from the top
  test::BmpLayout cutBmp;
  // Shorter than the 54 bytes that the file header (14) and info header (40) take together.
  cutBmp.length = 40;
  const Bytes png = test::PngLayout{40, 30, PNG_COLOR_TYPE_RGB, 8, Varied(40 * 30 * 3), {}}.Build();
  Bytes badCrc = png;
  // Bytes 29 to 32 hold the IHDR checksum, so this flips one bit of the checksum and leaves the
  // header fields intact.
  badCrc[30] ^= 1;
  const std::string pgmHeader = "P5 4 4 255\n";
  Bytes cutPgm(pgmHeader.begin(), pgmHeader.end());
  // One byte short of the 16 samples that a 4 x 4 picture needs.
  cutPgm.resize(cutPgm.size() + 15);

  const PictureFile files[] = {
      {"BMP cut short", cutBmp.Build()},
      {"BMP index past the palette", badIndex.Build()},
      {"JPEG cut in its header", Bytes(example.begin(), example.begin() + 100)},
      {"JPEG of zeros", zeros},
      {"JPEG cut in its scan", Bytes(example.begin(), example.begin() + example.size() / 2)},
      {"empty file named .jpg", {}, "picture.jpg"},
      {"PNG cut in the data", Bytes(png.begin(), png.end() - 40)},
      {"PNG bad checksum", badCrc},
      {"PNG named without its signature", Bytes(png.begin() + 1, png.end()), "mask.png"},
      {"PGM cut short", cutPgm},
      {"text named .pgm", {'P', '2', ' ', '1'}, "mask.pgm"},
  };
  for (const PictureFile& file : files) {
    SCOPED_TRACE(file.what);
    const std::string expected = test::ErrorOf([&] { ReadPicture(MemorySource(file.bytes), file.name); });
    // Without this check, two readers that both accepted a damaged file would agree on an empty
    // text and pass.
    EXPECT_FALSE(expected.empty());
    // The error may come on opening or only when the damaged band is read; the text must be the
    // same either way.
    EXPECT_EQ(test::StreamingError([&] { return Stream(file); }), expected);
  }
  EXPECT_EQ(test::ErrorOf([] { OpenPictureRows("/nonexistent/a.jpg"); }), "Cannot open file /nonexistent/a.jpg");
}

// `jpeg` with the frame header (marker FF `frame`) claiming 60000 x 60000.
Bytes WithJpegSide60000(Bytes jpeg, std::uint8_t frame) {
  const std::uint8_t marker[] = {0xFF, frame};
  const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(marker), std::end(marker));
  EXPECT_NE(sof, jpeg.end());
  // The marker (2 bytes), segment length (2) and sample precision (1) come before the height and
  // width, hence the offset of 5. Both are big-endian 16-bit values, and 0xEA60 is 60000.
  if (sof != jpeg.end()) std::copy_n(Bytes{0xEA, 0x60, 0xEA, 0x60}.begin(), 4, sof + 5);
  return jpeg;
}

TEST(PictureRows, NoPixelLimitButAHeaderMustFitItsFile) {
  // A JPEG side may be 65535: 60000 x 60000 opens, but a progressive file
  // that size cannot be held for decoding.
  const std::unique_ptr<RowSource> jpeg = Stream({"", WithJpegSide60000(test::ReadFile(kExample), 0xC0)});
  EXPECT_EQ(jpeg->Width(), 60000);
  EXPECT_EQ(jpeg->Height(), 60000);
  const Bytes progressive = test::EncodeJpeg(Varied(16 * 16 * 3), 16, 16, 3, JCS_RGB, true);
  // 60000 x 60000 is 3,600,000,000 pixels, past the limit. No row is requested here, so the
  // refusal has to come from opening.
  EXPECT_EQ(test::ErrorOf([&] { Stream({"", WithJpegSide60000(progressive, 0xC2)}); }),
            "Progressive JPEG image is too large to read: 60000 x 60000 pixels, the limit for a progressive image is "
            "1073741824 pixels");

  // A PNG header claiming more than its file can hold is refused at once,
  // and an interlaced one too large to hold whole is refused clearly.
  const Bytes png = test::PngLayout{8, 8, PNG_COLOR_TYPE_GRAY, 1, Bytes(8, 0xF0), {}, true}.Build();
  // 32768 x 32768 is exactly 1073741824 pixels, so the extra row puts the picture just over the
  // interlaced limit. The file is still tiny, and the cut-short error must win.
  Bytes huge = test::WithPngSize(png, 32768, 32769);
  EXPECT_EQ(test::ErrorOf([&] { Stream({"", huge}); }), "PNG image is not valid: the file is cut short");
  // At 1 bit a pixel the rows take about 134 MB, and deflate shrinks data at most about 1032
  // times, to some 130 kB. The added bytes therefore satisfy the size check and let the interlaced
  // limit be reached.
  huge.resize(huge.size() + 200000);  // room for the most compressed rows
  EXPECT_EQ(test::ErrorOf([&] { Stream({"", huge}); }),
            "Interlaced PNG image is too large to read: 32768 x 32769 pixels, the limit for an interlaced image is "
            "1073741824 pixels");

  // A BMP or PGM file must hold every row its header claims.
  test::BmpLayout bmp;
  bmp.width = 100000;
  bmp.height = 100000;
  // Exactly one row of 100000 pixels at 3 bytes each, where the header claims 100000 rows.
  bmp.pixels = Bytes(300000, 0);
  EXPECT_EQ(test::ErrorOf([&] { Stream({"", bmp.Build()}); }), "Bitmap image is not valid");
  const std::string pgm = "P5 100000 100000 255\n";
  // The file ends with its header and holds no samples at all.
  EXPECT_EQ(test::ErrorOf([&] { Stream({"", Bytes(pgm.begin(), pgm.end())}); }), "PGM image is not valid");
}

}  // namespace
}  // namespace sd
