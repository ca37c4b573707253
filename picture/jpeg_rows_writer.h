// Writing JPEG files with libjpeg, a band of rows at a time.
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "picture/row_stream.h"

namespace sd {

// A sink encoding a width x height picture (both at least 1, at most 65500)
// to `path` as a baseline JPEG: libjpeg's default settings, quality 90 with
// baseline quantisation tables, the floating-point forward DCT, three
// components. An Indexed8 picture is written through `palette` as colour
// (gray g gives g, g, g). libjpeg holds one row of blocks, whatever the
// picture's height. The file appears on Commit, atomically (see AtomicFile).
// Throws sd::Error "Cannot create file PATH", "JPEG error #CODE" when libjpeg
// refuses the size; WriteRows and Commit throw "Cannot write file PATH:
// REASON" for a failed write and "JPEG error #CODE" for any other libjpeg
// failure, leaving no file. Everything libjpeg allocated is freed on every
// path.
std::unique_ptr<RowSink> CreateJpegRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                              const LogicalPalette& palette);

}  // namespace sd
