/*
 * Checks the bitmap's palette, its resizing, its unfilled construction and the picture size limit
 * by writing known bytes through row pointers and reading them back. Resizing is judged by which
 * bytes survive and which turn white (255). Unfilled bitmaps are judged by comparison with an
 * ordinary white one. Each test builds its own bitmaps, so the tests share no state and can run in
 * any order.
 */
#include "core/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "core/error.h"

namespace sd {
namespace {

TEST(GrayPalette, EntryIsItsOwnGrayLevel) {
  const LogicalPalette palette = MakeGrayPalette();
  EXPECT_EQ(palette.version, 0x300);
  EXPECT_EQ(palette.count, 256);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(palette.entries[i], (PaletteEntry{std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0}));
  }
}

TEST(BitmapResize, SharedTopLeftKeepsPixelsAndNewAreaIsWhite) {
  Bitmap bitmap(3, 2, PixelFormat::Bgr24);
  // Each byte names its place: row 1, byte 3 holds 13, so a shifted or mixed-up row shows in the
  // comparison.
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 9; ++i) bitmap.Row(y)[i] = static_cast<std::uint8_t>(10 * y + i);

  bitmap.SetSize(2, 3);  // narrower and taller
  ASSERT_EQ(bitmap.Width(), 2);
  ASSERT_EQ(bitmap.Height(), 3);
  for (int y = 0; y < 2; ++y)
    for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.Row(y)[i], 10 * y + i) << y << "," << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bitmap.Row(2)[i], 255);

  bitmap.SetWidth(4);  // wider again: the cropped column does not come back
  // Byte 6 starts the third pixel, which held 6 before the narrowing; 255 proves that old bytes
  // are not exposed again.
  EXPECT_EQ(bitmap.Row(0)[6], 255);
  EXPECT_EQ(bitmap.Row(1)[3], 13);
}

TEST(BitmapResize, SameSizeFormatOrNewGrayPaletteChangesNothing) {
  Bitmap bitmap(4, 4, PixelFormat::Indexed8);
  // A single non-white pixel, so that a needless refill or conversion by the setters below would
  // show.
  bitmap.Row(1)[2] = 7;
  const Bitmap before = bitmap;
  bitmap.SetSize(4, 4);
  bitmap.SetPixelFormat(PixelFormat::Indexed8);
  bitmap.SetPalette(MakeGrayPalette());
  EXPECT_EQ(bitmap, before);
}

TEST(BitmapResize, FirstSizeIsWhite) {
  Bitmap bitmap;
  EXPECT_TRUE(bitmap.Empty());
  bitmap.SetPixelFormat(PixelFormat::Indexed8);
  bitmap.SetSize(5, 1);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.Row(0)[x], 255);
}

TEST(BitmapUnfilled, HasTheShapeOfAFilledOneAndBehavesAlikeOnceWritten) {
  // 1500 x 1000 x 3 bytes take the large-block path, 7 x 3 the small one.
  for (const auto& [width, height, format] : {std::tuple{1500, 1000, PixelFormat::Bgr24},
                                              std::tuple{7, 3, PixelFormat::Indexed8}}) {
    Bitmap unfilled = Bitmap::Unfilled(width, height, format);
    const Bitmap white(width, height, format);
    EXPECT_EQ(unfilled.Width(), width);
    EXPECT_EQ(unfilled.Height(), height);
    EXPECT_EQ(unfilled.Format(), format);
    EXPECT_EQ(unfilled.Palette(), white.Palette());
    // The contents are unspecified until written, so every row is filled before the first
    // comparison of pixels.
    for (int y = 0; y < height; ++y) std::fill_n(unfilled.Row(y), unfilled.RowBytes(), 255);
    EXPECT_EQ(unfilled, white);
    const Bitmap copy = unfilled;
    // Changing the very last byte after copying shows that the copy has its own storage and that
    // comparison reaches the end.
    unfilled.Row(height - 1)[unfilled.RowBytes() - 1] = 0;
    EXPECT_EQ(copy, white);
    EXPECT_NE(unfilled, white);
  }
  EXPECT_TRUE(Bitmap::Unfilled(0, 0, PixelFormat::Bgr24).Empty());
  EXPECT_THROW(Bitmap::Unfilled(-1, 5, PixelFormat::Bgr24), Error);
}

TEST(PictureSize, RefusesMoreThanTheLimitBeforeAllocating) {
  EXPECT_NO_THROW(CheckPictureSize(32768, 32768));
  EXPECT_THROW(CheckPictureSize(32768, 32769), Error);
  EXPECT_THROW(CheckPictureSize(-1, 5), Error);
  // The product, 2 to the power 80, does not fit in 64 bits; a check that simply multiplied could
  // wrap to 0 and accept it.
  EXPECT_THROW(CheckPictureSize(std::int64_t{1} << 40, std::int64_t{1} << 40), Error);
}

}  // namespace
}  // namespace sd
