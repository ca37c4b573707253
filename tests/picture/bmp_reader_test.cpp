/*
 * Feeds ReadBmp small BMP files built in memory and checks the rows, the palettes and the error
 * texts it gives. Each test sets a few fields of a BmpLayout, and Read turns the layout into bytes
 * and passes them to the reader through a MemorySource. Accepted files are compared byte by byte
 * in blue, green, red order, the order in which Bgr24 rows are held. Refused ones start from one
 * good layout with a single aspect spoiled, so that a failure points at one rule.
 */
#include "picture/bmp_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "core/error.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::BmpLayout;
using test::Bytes;

// The bytes stay in a local because the source is made over them and is read before the function
// returns.
Bitmap Read(const BmpLayout& layout, std::int64_t maxPixels = kMaxPixels) {
  const Bytes bytes = layout.Build();
  return ReadBmp(MemorySource(bytes), maxPixels);
}

// Palette entries as stored: blue, green, red, 0.
Bytes Palette(std::initializer_list<PaletteEntry> entries) {
  Bytes out;
  for (const PaletteEntry& e : entries) out.insert(out.end(), {e.blue, e.green, e.red, 0});
  return out;
}

// Takes three bytes, so the bitmap must be Bgr24 and not empty.
Bytes FirstPixel(const Bitmap& bitmap) { return Bytes(bitmap.Row(0), bitmap.Row(0) + 3); }

// Three pixels take 9 bytes and rows are padded to a multiple of 4, hence 12. The 0xEE filler
// would show up in the comparison if the reader took padding for pixels.
TEST(BmpReader, TwentyFourBitRowsBottomUpWithPadding) {
  BmpLayout layout;
  layout.width = 3;  // 9 bytes of pixels, 3 of padding
  layout.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
  const Bitmap bitmap = Read(layout);
  ASSERT_EQ(bitmap.Format(), PixelFormat::Bgr24);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(Bytes(bitmap.Row(0), bitmap.Row(0) + 9), Bytes({11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(Bytes(bitmap.Row(1), bitmap.Row(1) + 9), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // The stored bytes stay the same; only the sign of the height changes, so the first stored row
  // is now row 0.
  layout.height = -2;  // top-down
  const Bitmap topDown = Read(layout);
  EXPECT_EQ(topDown.Row(0)[0], 1);
  EXPECT_EQ(topDown.Row(1)[0], 11);

  // All nine samples of the last row are still there, so the file must read as before.
  layout.length = static_cast<std::int64_t>(layout.Build().size()) - 3;  // the last row's padding dropped
  EXPECT_EQ(Read(layout), topDown);
}

TEST(BmpReader, PaletteFilesBecomeEightBitWithTheirPalette) {
  const PaletteEntry red{200, 10, 20, 0}, green{1, 250, 3, 0}, blue{0, 0, 255, 0};
  struct Case {
    std::uint16_t bits;
    std::int32_t width;
    Bytes row;  // one stored row, padded
    Bytes indexes;
  };
  // The leftmost pixel sits in the highest bits: 0b10110000 gives 1, 0, 1, 1, 0, 0, 0, 0 and the
  // next byte starts with 0, 1. With 4 bits, 0x21 gives 2 then 1.
  const Case cases[] = {
      {1, 10, {0b10110000, 0b01000000, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
      {4, 3, {0x21, 0x00, 0, 0}, {2, 1, 0}},
      {8, 3, {2, 0, 1, 0}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BmpLayout layout;
    layout.bitsPerPixel = c.bits;
    layout.width = c.width;
    layout.height = 1;
    // One bit can address only two colours, so that case lists two entries and the others three.
    layout.colorsUsed = c.bits == 1 ? 2 : 3;
    layout.afterInfo = c.bits == 1 ? Palette({red, green}) : Palette({red, green, blue});
    layout.pixels = c.row;
    const Bitmap bitmap = Read(layout);
    ASSERT_EQ(bitmap.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(Bytes(bitmap.Row(0), bitmap.Row(0) + c.width), c.indexes);
    EXPECT_EQ(bitmap.Palette().entries[0], red);
    EXPECT_EQ(bitmap.Palette().entries[1], green);
    EXPECT_EQ(bitmap.Palette().entries[3], PaletteEntry{});  // not listed: black
  }
}

// Without masks the fourth byte of a pixel is dropped and the first three are kept as they are.
TEST(BmpReader, ThirtyTwoBitBecomesTwentyFourBit) {
  BmpLayout plain;
  plain.bitsPerPixel = 32;
  plain.width = 1;
  plain.height = 1;
  plain.pixels = {1, 2, 3, 4};
  EXPECT_EQ(FirstPixel(Read(plain)), Bytes({1, 2, 3}));

  // Red in the top byte, green, blue, alpha in the low byte: after a 40-byte
  // header, and inside a 124-byte one.
  const Bytes masks{0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  // Masks are little-endian: 0, 0, 0, 0xFF is 0xFF000000, which puts red in the fourth stored
  // byte. The reader has to reorder the samples here, not just drop one.
  BmpLayout afterHeader = plain;
  afterHeader.compression = 3;
  afterHeader.afterInfo = masks;
  afterHeader.pixels = {0x40, 30, 20, 10};  // alpha, blue, green, red
  EXPECT_EQ(FirstPixel(Read(afterHeader)), Bytes({30, 20, 10}));

  BmpLayout inside = afterHeader;
  inside.infoSize = 124;
  inside.afterInfo.clear();
  Bytes bytes = inside.Build();
  // The masks lie 40 bytes into the info header, which itself follows the 14-byte file header.
  std::copy(masks.begin(), masks.end(), bytes.begin() + 14 + 40);
  EXPECT_EQ(FirstPixel(ReadBmp(MemorySource(bytes))), Bytes({30, 20, 10}));
}

TEST(BmpReader, MalformedFilesAreNotValid) {
  const BmpLayout good;
  // Works on a copy, so no case sees the change of another.
  const auto with = [&](auto change) {
    BmpLayout layout = good;
    change(layout);
    return layout;
  };
  // Rows of the good layout hold 6 bytes of samples and 2 of padding. Cutting 3 bytes therefore
  // loses one sample, unlike the cut above that removed padding alone.
  const std::size_t goodLength = good.Build().size();
  struct Case {
    const char* what;
    BmpLayout layout;
  };
  const Case cases[] = {
      {"empty file", with([](BmpLayout& s) { s.length = 0; })},
      {"header cut short", with([](BmpLayout& s) { s.length = 30; })},
      {"core header", with([](BmpLayout& s) { s.infoSize = 12; })},
      {"OS/2 header", with([](BmpLayout& s) { s.infoSize = 64; })},
      {"16 bits", with([](BmpLayout& s) { s.bitsPerPixel = 16; })},
      {"0 bits", with([](BmpLayout& s) { s.bitsPerPixel = 0; })},
      {"run-length", with([](BmpLayout& s) {
         s.bitsPerPixel = 8;
         s.compression = 1;
       })},
      {"masks on 24 bits", with([](BmpLayout& s) {
         s.compression = 3;
         s.afterInfo.assign(12, 0xFF);
       })},
      {"mask not a whole byte", with([](BmpLayout& s) {
         s.bitsPerPixel = 32;
         s.compression = 3;
         // These are 0x7C00, 0x03E0 and 0x001F, five bits each.
         s.afterInfo = {0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0};
       })},
      {"masks missing", with([](BmpLayout& s) {
         s.bitsPerPixel = 32;
         s.compression = 3;
         s.pixels = {};
         // The file ends at 14 + 40 bytes, just where the masks would start.
         s.pixelOffset = 54;
         s.length = 54;
       })},
      {"zero width", with([](BmpLayout& s) { s.width = 0; })},
      {"negative width", with([](BmpLayout& s) { s.width = -2; })},
      {"zero height", with([](BmpLayout& s) { s.height = 0; })},
      {"smallest height", with([](BmpLayout& s) {
         // This value has no positive counterpart in 32 bits, so it cannot simply be negated as
         // other top-down heights are.
         s.height = INT32_MIN;
         s.pixels.assign(64, 0);
       })},
      {"more colours than the depth holds", with([](BmpLayout& s) {
         s.bitsPerPixel = 1;
         s.colorsUsed = 3;
         s.afterInfo.assign(12, 0);
       })},
      {"pixels inside the palette", with([](BmpLayout& s) {
         s.bitsPerPixel = 8;
         s.afterInfo.assign(1024, 0);
         // The palette covers bytes 54 to 1077, so pixels cannot start at 54.
         s.pixelOffset = 54;
       })},
      {"palette past the end", with([](BmpLayout& s) {
         s.bitsPerPixel = 8;
         s.pixelOffset = 54 + 1024;
         s.length = 54 + 100;
       })},
      {"pixel offset past the end", with([](BmpLayout& s) {
         s.pixelOffset = 1000;
         s.length = 500;
       })},
      {"last row cut", with([&](BmpLayout& s) { s.length = static_cast<std::int64_t>(goodLength) - 3; })},
      {"width x height overflows", with([](BmpLayout& s) {
         // At three bytes a pixel the product exceeds a signed 64-bit integer. The validity error
         // is expected here, not the one about the pixel limit.
         s.width = INT32_MAX;
         s.height = INT32_MAX;
         s.pixels.assign(64, 0);
       })},
      {"rows past the end", with([](BmpLayout& s) {
         s.width = 1;
         // Each row takes 4 bytes, far more in total than the 64 given.
         s.height = -INT32_MAX;
         s.pixels.assign(64, 0);
       })},
      {"index past the palette", with([](BmpLayout& s) {
         s.bitsPerPixel = 8;
         s.colorsUsed = 2;
         s.afterInfo.assign(8, 0);
         // Two colours allow indexes 0 and 1; the second pixel holds 2.
         s.pixels = {1, 2, 0, 0, 0, 0, 0, 0};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Read(c.layout);
      // Does not end the test, so the remaining cases still run.
      ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
  }
}

TEST(BmpReader, RefusesMorePixelsThanTheLimit) {
  try {
    // The default layout is a valid file of 4 pixels, one over the limit passed in.
    Read(BmpLayout{}, 3);
    FAIL() << "read without error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Picture is too large: 2 x 2 pixels, the limit is 3 pixels");
  }
}

}  // namespace
}  // namespace sd
