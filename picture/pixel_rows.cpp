/*
 * Converts pixels row by row between palette indexes, 24-bit colour and byte planes. ToBgr24 sends
 * each row of an 8-bit bitmap through IndexedRowToBgr.
 */
#include "picture/pixel_rows.h"

#include <algorithm>

namespace sd {

// The buffers must not overlap: pixel 0 writes bytes 0 to 2 of `out`, which would destroy indexes
// 1 and 2 before they are read.
void IndexedRowToBgr(const LogicalPalette& palette, const std::uint8_t* in, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x, out += 3) {
    const PaletteEntry& entry = palette.entries[in[x]];
    out[0] = entry.blue;
    out[1] = entry.green;
    out[2] = entry.red;
  }
}

Bitmap ToBgr24(const Bitmap& bitmap) {
  if (bitmap.Format() == PixelFormat::Bgr24) return bitmap;
  Bitmap colour(bitmap.Width(), bitmap.Height(), PixelFormat::Bgr24);
  for (int y = 0; y < bitmap.Height(); ++y) {
    IndexedRowToBgr(bitmap.Palette(), bitmap.Row(y), bitmap.Width(), colour.Row(y));
  }
  return colour;
}

Bitmap GrayBitmapFromPlane(const BytePlane& plane) {
  Bitmap gray(plane.Width(), plane.Height(), PixelFormat::Indexed8);
  for (int y = 0; y < plane.Height(); ++y) std::copy_n(plane.Row(y), plane.Width(), gray.Row(y));
  return gray;
}

}  // namespace sd
