// Writing JPEG files with libjpeg.
#pragma once

#include <cstdio>

#include "picture/bitmap.h"

namespace sd {

// Encodes `bitmap` (not empty, at most 65500 pixels a side) as a baseline
// JPEG into `file`: libjpeg's default settings, quality 90 with baseline
// quantisation tables, the floating-point forward DCT, three components. An
// 8-bit bitmap is written through its palette as colour (gray g gives g, g, g).
// Throws sd::Error "JPEG error #CODE" when libjpeg gives up (a side too long,
// a write error); what was written by then is left in `file`. Everything
// libjpeg allocated is freed on every path.
void WriteJpeg(std::FILE* file, const Bitmap& bitmap);

}  // namespace sd
