// Reading BMP files.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_decoder.h"

namespace sd {

// Reads an uncompressed BMP file (40-, 52-, 56-, 108- or 124-byte information
// header; rows bottom-up or top-down):
//   1-, 4- and 8-bit palette files give an 8-bit bitmap with the file's
//   palette (entries the file does not list are black);
//   24-bit files give a 24-bit bitmap;
//   32-bit files (plain, or with byte-aligned colour masks) give a 24-bit
//   bitmap, the fourth byte dropped.
// Every size the header claims is checked against source.Size() before any
// pixel memory is allocated. Throws sd::Error "Bitmap image is not valid" for
// any other or malformed file (other formats, compression, a truncated file,
// a palette index past the palette), and the picture-size error of
// CheckPictureSize when width x height exceeds `maxPixels`.
Bitmap ReadBmp(const ByteSource& source, std::int64_t maxPixels = kMaxPixels);

// The rows of the same files one at a time, with ReadBmp's pixels and
// errors; the size limit only when `limit` is set. Every row the header
// claims is known to lie within the file, whatever the picture's size, so a
// lying header costs no more than a row. `source` must outlive the decoder.
std::unique_ptr<RowDecoder> OpenBmpDecoder(const ByteSource& source, const PixelLimit& limit);

}  // namespace sd
