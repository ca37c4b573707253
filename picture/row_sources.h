// The pixels of a BMP, JPEG, PNG or PGM file a band of rows at a time, for
// pictures too large to hold whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "picture/byte_source.h"
#include "picture/row_decoder.h"
#include "picture/row_stream.h"

namespace sd {

// The decoder of the picture in `source`, the reader chosen as ReadPicture
// chooses it (`name` stands for the file name), refusing a picture of more
// pixels than `limit` as ReadPicture does. The source must outlive it.
// Throws sd::Error, std::bad_alloc.
std::unique_ptr<RowDecoder> OpenPictureDecoder(const ByteSource& source, std::string_view name,
                                               const PixelLimit& limit);

// The rows of the picture in `source`, the reader chosen as ReadPicture
// chooses it (`name` stands for the file name), with its pixels (an 8-bit
// picture through its palette) and its error texts; every pixel valid. No
// limit on the picture's size beyond each format's own; what a corrupt
// header claims costs no allocation before the rows are read (see
// OpenBmpDecoder, OpenJpegDecoder, OpenPngDecoder, OpenPgmDecoder).
// Throws sd::Error, std::bad_alloc.
std::unique_ptr<RowSource> OpenPictureRows(std::unique_ptr<ByteSource> source, std::string_view name);

// The same for the file at `path` ("Cannot open file PATH").
std::unique_ptr<RowSource> OpenPictureRows(const std::string& path);

}  // namespace sd
