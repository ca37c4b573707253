// Writing BMP files a band of rows at a time.
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "picture/row_stream.h"

namespace sd {

// A sink writing a width x height picture (both at least 1) to `path` in the
// Windows BMP layout: the 14-byte file header ("BM", file size, pixel
// offset), the 40-byte information header (positive height, 1 plane, no
// compression), for an Indexed8 picture the 256 entries of `palette` as blue,
// green, red, 0, then the rows from the bottom one to the top one, each
// padded with zero bytes to a multiple of 4. The rows arrive top first, so
// each band goes to its place near the end of the file; the sink holds at
// most about a megabyte of them. The file appears on Commit, atomically
// (see AtomicFile).
// Throws sd::Error "Picture is too large for a BMP file: W x H pixels" when
// the file would pass the format's 32-bit sizes (before creating anything),
// "Cannot create file PATH"; WriteRows and Commit throw "Cannot write file
// PATH: REASON" for a failed write, leaving no file.
std::unique_ptr<RowSink> CreateBmpRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette);

// Throws sd::Error "Picture is too large for a BMP file: W x H pixels" for
// a picture whose file would pass the format's 32-bit sizes.
void CheckBmpSize(int width, int height, PixelFormat format);

}  // namespace sd
