// Reading JPEG files with libjpeg.
#pragma once

#include <cstdint>
#include <memory>

#include "core/bitmap.h"
#include "picture/byte_source.h"
#include "picture/row_decoder.h"

namespace sd {

// Decodes a JPEG at full size with libjpeg's floating-point inverse DCT and
// every other decompression setting at libjpeg's default:
//   gray-scale files give an 8-bit bitmap with the gray palette;
//   YCbCr and RGB files give a 24-bit bitmap;
//   CMYK and YCCK files give a 24-bit bitmap, each colour channel multiplied
//   by the black channel (inks inverted first unless an Adobe marker says the
//   file stores them inverted already).
// Throws sd::Error "JPEG error #CODE" (libjpeg's message code) when libjpeg
// gives up or warns that data is missing or corrupt (a cut-off file, a
// damaged scan: libjpeg would fill the rest with gray), the picture-size
// error of CheckPictureSize when width x height exceeds `maxPixels` (checked
// before any pixel memory is allocated), and std::bad_alloc. Everything
// libjpeg allocated is freed on every path.
Bitmap ReadJpeg(const ByteSource& source, std::int64_t maxPixels = kMaxPixels);

// The rows of the same files one at a time, with ReadJpeg's pixels and
// errors; the size limit only when `limit` is set (a JPEG side is at most
// 65535 pixels). libjpeg decodes a progressive file from the coefficients of
// the whole picture: without a limit, one larger than kMaxPixels is refused
// ("Progressive JPEG image is too large to read: ..."). After an error, rows come again only after Rewind, which
// decodes from the start. `source` must outlive the decoder.
std::unique_ptr<RowDecoder> OpenJpegDecoder(const ByteSource& source, const PixelLimit& limit);

}  // namespace sd
