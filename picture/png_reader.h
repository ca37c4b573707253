// Reading PNG files with libpng.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_decoder.h"

namespace sd {

// Decodes a PNG file of any of its colour types and bit depths:
//   gray and gray + alpha files give an 8-bit bitmap with the gray palette;
//   palette files give an 8-bit bitmap with the file's palette (entries the
//   file does not list are black), as palette BMP files do;
//   RGB and RGBA files give a 24-bit bitmap.
// Alpha and transparency are dropped, 16-bit samples are scaled to 8 bits
// (v * 255 / 65535, rounded), 1-, 2- and 4-bit samples are widened to 8
// bits (gray 1 becomes 255), interlaced files are de-interlaced. No gamma or
// colour-space correction is applied: the stored samples are the pixels.
// Throws sd::Error "PNG image is not valid: REASON" (REASON as libpng words
// it, or "the file is cut short") for a malformed or truncated file, and for
// damaged image data libpng only warns of ("Extra compressed data"), the
// picture-size error of CheckPictureSize when width x height exceeds
// `maxPixels` (checked before any pixel memory is allocated), and
// std::bad_alloc. Everything libpng allocated is freed on every path.
Bitmap ReadPng(const ByteSource& source, std::int64_t maxPixels = kMaxPixels);

// The rows of the same files one at a time, with ReadPng's pixels and
// errors; the size limit only when `limit` is set. A file shorter than the
// most compressed data of its claimed size is refused as cut short before a
// row is allocated. An interlaced file is decoded whole at its first row
// (Rewind keeps it): without a limit, one larger than kMaxPixels is refused
// ("Interlaced PNG image is too large to read: ..."). `source` must outlive
// the decoder.
std::unique_ptr<RowDecoder> OpenPngDecoder(const ByteSource& source, const PixelLimit& limit);

// True when `bytes` (at least 8) begin with the PNG signature.
bool HasPngSignature(const std::uint8_t* bytes);

}  // namespace sd
