// Reading binary PGM files, a common form of hand-drawn masks.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_decoder.h"

namespace sd {

// Reads a binary ("P5") PGM file: the header words width, height and maxval
// (1..65535) separated by white space and "#" comments, one white-space
// byte, then the samples, one byte each for maxval < 256, else two bytes
// with the high byte first. Gives an 8-bit bitmap with the gray palette,
// each sample scaled to v * 255 / maxval, rounded (maxval 255 keeps it).
// Bytes after the last sample are ignored. Throws sd::Error "PGM image is
// not valid" for any other or malformed file (a plain-text "P2" file, a
// zero side, a truncated file), the picture-size error of CheckPictureSize
// when width x height exceeds `maxPixels` (checked before any pixel memory
// is allocated), and std::bad_alloc.
Bitmap ReadPgm(const ByteSource& source, std::int64_t maxPixels = kMaxPixels);

// The rows of the same files one at a time, with ReadPgm's pixels and
// errors; the size limit only when `limit` is set. The file must hold every
// sample its header claims, so a lying header costs no more than a row.
// `source` must outlive the decoder.
std::unique_ptr<RowDecoder> OpenPgmDecoder(const ByteSource& source, const PixelLimit& limit);

}  // namespace sd
