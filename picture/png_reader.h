// Reading PNG files with libpng.
#pragma once

#include <cstdint>

#include "picture/bitmap.h"
#include "picture/byte_source.h"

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
// it, or "the file is cut short") for a malformed or truncated file, the
// picture-size error of CheckPictureSize when width x height exceeds
// `maxPixels` (checked before any pixel memory is allocated), and
// std::bad_alloc. Everything libpng allocated is freed on every path.
Bitmap ReadPng(const ByteSource& source, std::int64_t maxPixels = kMaxPixels);

// True when `bytes` (at least 8) begin with the PNG signature.
bool HasPngSignature(const std::uint8_t* bytes);

}  // namespace sd
