/*
 * Builds and resizes the in-memory picture and its gray palette. The sized constructor and SetSize
 * check the size before they allocate, and Unfilled makes the same check but skips the white fill.
 * Width, height and format must stay in step with the byte count of the pixel buffer, since Row
 * works out its addresses from them.
 */
#include "core/bitmap.h"

#include <algorithm>
#include <string>

#include "core/error.h"

namespace sd {

LogicalPalette MakeGrayPalette() {
  LogicalPalette palette;
  palette.version = 0x300;
  palette.count = 256;
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i);
    palette.entries[i] = PaletteEntry{level, level, level, 0};
  }
  return palette;
}

bool IsGrayPalette(const LogicalPalette& palette) {
  for (int i = 0; i < 256; ++i) {
    const PaletteEntry& entry = palette.entries[i];
    if (entry.red != i || entry.green != i || entry.blue != i) return false;
  }
  return true;
}

void CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels) {
  maxPixels = std::min(maxPixels, kMaxPixels);
  // Dividing the limit avoids a product that could overflow: at height 32768 and limit 2^30, width
  // 32768 passes and 32769 throws. A zero height skips the division.
  if (width < 0 || height < 0 || (height > 0 && width > maxPixels / height)) {
    const std::string text = "Picture is too large: " + std::to_string(width) + " x " + std::to_string(height) +
                             " pixels, the limit is " + std::to_string(maxPixels) + " pixels";
    if (width < 0 || height < 0) throw Error(text);
    throw TooLargeError(text);
  }
}

Bitmap::Bitmap(int width, int height, PixelFormat format) : format_(format) { SetSize(width, height); }

Bitmap Bitmap::Unfilled(int width, int height, PixelFormat format) {
  CheckPictureSize(width, height);
  Bitmap bitmap;
  bitmap.format_ = format;
  bitmap.width_ = width;
  bitmap.height_ = height;
  // RowBytes reads the width and format, so both must be set before this.
  bitmap.pixels_.resize(bitmap.RowBytes() * static_cast<std::size_t>(height));  // unset bytes
  return bitmap;
}

void Bitmap::SetSize(int width, int height) {
  if (width == width_ && height == height_) return;
  CheckPictureSize(width, height);
  const int bpp = BytesPerPixel();
  const std::size_t newRowBytes = static_cast<std::size_t>(width) * bpp;
  decltype(pixels_) pixels(newRowBytes * static_cast<std::size_t>(height), 255);
  const std::size_t keepBytes = static_cast<std::size_t>(std::min(width, width_)) * bpp;
  const int keepRows = std::min(height, height_);
  for (int y = 0; y < keepRows; ++y) {
    std::copy_n(Row(y), keepBytes, pixels.data() + static_cast<std::size_t>(y) * newRowBytes);
  }
  // The members change only now because Row above finds the old rows by the old width; a failed
  // allocation also leaves the bitmap untouched.
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
}

void Bitmap::SetPixelFormat(PixelFormat format) {
  if (format == format_) return;
  format_ = format;
  if (format == PixelFormat::Indexed8) palette_ = MakeGrayPalette();
  pixels_.assign(RowBytes() * static_cast<std::size_t>(height_), 255);
}

}  // namespace sd
