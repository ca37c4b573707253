// Writing PNG files a band of rows at a time (the chunks are ours; ISA-L
// compresses).
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "picture/row_stream.h"

namespace sd {

// A sink encoding a width x height picture (both at least 1) to `path` as a
// non-interlaced 8-bit PNG without ancillary chunks, with the "up" filter
// and igzip's level 1: an Indexed8 picture whose `palette` is the gray
// palette as gray, any other picture as RGB (an Indexed8 one read through
// `palette`). The rows are compressed in segments of about 1 MB on
// `threads` threads (0: one per core the process may use; never more than
// the picture has segments, and with one no thread but the caller's), and
// the file's bytes are the same for any number. The sink holds about 2 MB
// of rows and compression state per thread (and two segments more, about
// 3 MB, with several), whatever the picture's size. The file appears on
// Commit, atomically (see AtomicFile). Throws sd::Error "Cannot create file
// PATH"; WriteRows and Commit throw "Cannot write file PATH: REASON" for a
// failed write, leaving no file, and "PNG error: the compression failed".
// Throws std::bad_alloc, std::system_error when a thread cannot start.
std::unique_ptr<RowSink> CreatePngRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette, int threads);

}  // namespace sd
