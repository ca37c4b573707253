// Writing BMP files.
#pragma once

#include <cstdio>

#include "picture/bitmap.h"

namespace sd {

// Writes `bitmap` (not empty) to `file` in the Windows BMP layout: the
// 14-byte file header ("BM", file size, pixel offset), the 40-byte
// information header (positive height, 1 plane, no compression), for an
// 8-bit bitmap its 256 palette entries as blue, green, red, 0, then the rows
// from the bottom one to the top one, each padded with zero bytes to a
// multiple of 4. Write errors are left for the caller to find with ferror.
void WriteBmp(std::FILE* file, const Bitmap& bitmap);

}  // namespace sd
