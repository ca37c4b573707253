// Writing PNG files with libpng.
#pragma once

#include <cstdio>

#include "picture/bitmap.h"

namespace sd {

// Encodes `bitmap` (not empty) as a non-interlaced 8-bit PNG into `file`,
// with libpng's default compression and no ancillary chunks: an 8-bit bitmap
// with the gray palette as gray, any other bitmap as RGB (an 8-bit one read
// through its palette). Throws sd::Error "PNG error: REASON" when libpng
// gives up (a write error); what was written by then is left in `file`, and
// everything libpng allocated is freed. Throws std::bad_alloc.
void WritePng(std::FILE* file, const Bitmap& bitmap);

}  // namespace sd
