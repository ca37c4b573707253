// Conversions between the pixel layouts of bitmaps and planes.
#pragma once

#include <cstdint>

#include "core/bitmap.h"
#include "core/plane.h"

namespace sd {

// Looks up `width` palette indexes of `in` in `palette` and writes `width`
// pixels of blue, green, red (3 x width bytes) to `out`.
void IndexedRowToBgr(const LogicalPalette& palette, const std::uint8_t* in, int width, std::uint8_t* out);

// A 24-bit copy of `bitmap`: a 24-bit bitmap unchanged, an 8-bit one read
// through its palette. Throws what Bitmap's constructor throws.
Bitmap ToBgr24(const Bitmap& bitmap);

// An 8-bit bitmap with the gray palette whose gray levels are the bytes of
// `plane` (same size). Throws what Bitmap's constructor throws.
Bitmap GrayBitmapFromPlane(const BytePlane& plane);

}  // namespace sd
