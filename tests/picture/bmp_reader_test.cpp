#include "picture/bmp_reader.h"

#include <gtest/gtest.h>

#include <climits>

#include "picture/error.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::BmpSpec;
using test::Bytes;

Bitmap Read(const BmpSpec& spec, std::int64_t maxPixels = kMaxPixels) {
  const Bytes bytes = spec.Build();
  return ReadBmp(MemorySource(bytes), maxPixels);
}

// Palette entries as stored: blue, green, red, 0.
Bytes Palette(std::initializer_list<PaletteEntry> entries) {
  Bytes out;
  for (const PaletteEntry& e : entries) out.insert(out.end(), {e.blue, e.green, e.red, 0});
  return out;
}

Bytes FirstPixel(const Bitmap& bitmap) { return Bytes(bitmap.Row(0), bitmap.Row(0) + 3); }

TEST(BmpReader, TwentyFourBitRowsBottomUpWithPadding) {
  BmpSpec spec;
  spec.width = 3;  // 9 bytes of pixels, 3 of padding
  spec.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0xEE, 0xEE, 0xEE};
  const Bitmap bitmap = Read(spec);
  ASSERT_EQ(bitmap.Format(), PixelFormat::Bgr24);
  ASSERT_EQ(bitmap.Width(), 3);
  ASSERT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(Bytes(bitmap.Row(0), bitmap.Row(0) + 9), Bytes({11, 12, 13, 14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(Bytes(bitmap.Row(1), bitmap.Row(1) + 9), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));

  spec.height = -2;  // top-down
  const Bitmap topDown = Read(spec);
  EXPECT_EQ(topDown.Row(0)[0], 1);
  EXPECT_EQ(topDown.Row(1)[0], 11);

  spec.length = static_cast<std::int64_t>(spec.Build().size()) - 3;  // the last row's padding dropped
  EXPECT_EQ(Read(spec), topDown);
}

TEST(BmpReader, PaletteFilesBecomeEightBitWithTheirPalette) {
  const PaletteEntry red{200, 10, 20, 0}, green{1, 250, 3, 0}, blue{0, 0, 255, 0};
  struct Case {
    std::uint16_t bits;
    std::int32_t width;
    Bytes row;  // one stored row, padded
    Bytes indexes;
  };
  const Case cases[] = {
      {1, 10, {0b10110000, 0b01000000, 0, 0}, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
      {4, 3, {0x21, 0x00, 0, 0}, {2, 1, 0}},
      {8, 3, {2, 0, 1, 0}, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    BmpSpec spec;
    spec.bitsPerPixel = c.bits;
    spec.width = c.width;
    spec.height = 1;
    spec.colorsUsed = c.bits == 1 ? 2 : 3;
    spec.afterInfo = c.bits == 1 ? Palette({red, green}) : Palette({red, green, blue});
    spec.pixels = c.row;
    const Bitmap bitmap = Read(spec);
    ASSERT_EQ(bitmap.Format(), PixelFormat::Indexed8);
    EXPECT_EQ(Bytes(bitmap.Row(0), bitmap.Row(0) + c.width), c.indexes);
    EXPECT_EQ(bitmap.Palette().entries[0], red);
    EXPECT_EQ(bitmap.Palette().entries[1], green);
    EXPECT_EQ(bitmap.Palette().entries[3], PaletteEntry{});  // not listed: black
  }
}

TEST(BmpReader, ThirtyTwoBitBecomesTwentyFourBit) {
  BmpSpec plain;
  plain.bitsPerPixel = 32;
  plain.width = 1;
  plain.height = 1;
  plain.pixels = {1, 2, 3, 4};
  EXPECT_EQ(FirstPixel(Read(plain)), Bytes({1, 2, 3}));

  // Red in the top byte, green, blue, alpha in the low byte: after a 40-byte
  // header, and inside a 124-byte one.
  const Bytes masks{0, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  BmpSpec afterHeader = plain;
  afterHeader.compression = 3;
  afterHeader.afterInfo = masks;
  afterHeader.pixels = {0x40, 30, 20, 10};  // alpha, blue, green, red
  EXPECT_EQ(FirstPixel(Read(afterHeader)), Bytes({30, 20, 10}));

  BmpSpec inside = afterHeader;
  inside.infoSize = 124;
  inside.afterInfo.clear();
  Bytes bytes = inside.Build();
  std::copy(masks.begin(), masks.end(), bytes.begin() + 14 + 40);
  EXPECT_EQ(FirstPixel(ReadBmp(MemorySource(bytes))), Bytes({30, 20, 10}));
}

TEST(BmpReader, MalformedFilesAreNotValid) {
  const BmpSpec good;
  const auto with = [&](auto change) {
    BmpSpec spec = good;
    change(spec);
    return spec;
  };
  const std::size_t goodLength = good.Build().size();
  struct Case {
    const char* what;
    BmpSpec spec;
  };
  const Case cases[] = {
      {"empty file", with([](BmpSpec& s) { s.length = 0; })},
      {"header cut short", with([](BmpSpec& s) { s.length = 30; })},
      {"core header", with([](BmpSpec& s) { s.infoSize = 12; })},
      {"OS/2 header", with([](BmpSpec& s) { s.infoSize = 64; })},
      {"16 bits", with([](BmpSpec& s) { s.bitsPerPixel = 16; })},
      {"0 bits", with([](BmpSpec& s) { s.bitsPerPixel = 0; })},
      {"run-length", with([](BmpSpec& s) {
         s.bitsPerPixel = 8;
         s.compression = 1;
       })},
      {"masks on 24 bits", with([](BmpSpec& s) {
         s.compression = 3;
         s.afterInfo.assign(12, 0xFF);
       })},
      {"mask not a whole byte", with([](BmpSpec& s) {
         s.bitsPerPixel = 32;
         s.compression = 3;
         s.afterInfo = {0, 0x7C, 0, 0, 0xE0, 0x03, 0, 0, 0x1F, 0, 0, 0};
       })},
      {"masks missing", with([](BmpSpec& s) {
         s.bitsPerPixel = 32;
         s.compression = 3;
         s.pixels = {};
         s.pixelOffset = 54;
         s.length = 54;
       })},
      {"zero width", with([](BmpSpec& s) { s.width = 0; })},
      {"negative width", with([](BmpSpec& s) { s.width = -2; })},
      {"zero height", with([](BmpSpec& s) { s.height = 0; })},
      {"smallest height", with([](BmpSpec& s) {
         s.height = INT32_MIN;
         s.pixels.assign(64, 0);
       })},
      {"more colours than the depth holds", with([](BmpSpec& s) {
         s.bitsPerPixel = 1;
         s.colorsUsed = 3;
         s.afterInfo.assign(12, 0);
       })},
      {"pixels inside the palette", with([](BmpSpec& s) {
         s.bitsPerPixel = 8;
         s.afterInfo.assign(1024, 0);
         s.pixelOffset = 54;
       })},
      {"palette past the end", with([](BmpSpec& s) {
         s.bitsPerPixel = 8;
         s.pixelOffset = 54 + 1024;
         s.length = 54 + 100;
       })},
      {"pixel offset past the end", with([](BmpSpec& s) {
         s.pixelOffset = 1000;
         s.length = 500;
       })},
      {"last row cut", with([&](BmpSpec& s) { s.length = static_cast<std::int64_t>(goodLength) - 3; })},
      {"width x height overflows", with([](BmpSpec& s) {
         s.width = INT32_MAX;
         s.height = INT32_MAX;
         s.pixels.assign(64, 0);
       })},
      {"rows past the end", with([](BmpSpec& s) {
         s.width = 1;
         s.height = -INT32_MAX;
         s.pixels.assign(64, 0);
       })},
      {"index past the palette", with([](BmpSpec& s) {
         s.bitsPerPixel = 8;
         s.colorsUsed = 2;
         s.afterInfo.assign(8, 0);
         s.pixels = {1, 2, 0, 0, 0, 0, 0, 0};
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      Read(c.spec);
      ADD_FAILURE() << "read without error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "Bitmap image is not valid");
    }
  }
}

TEST(BmpReader, RefusesMorePixelsThanTheLimit) {
  try {
    Read(BmpSpec{}, 3);
    FAIL() << "read without error";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "Picture is too large: 2 x 2 pixels, the limit is 3 pixels");
  }
}

}  // namespace
}  // namespace sd
