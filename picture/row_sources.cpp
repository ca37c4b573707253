/*
 * Picks a picture's decoder from its source and name, and can wrap the two as a row source, for
 * which it passes no pixel limit.
 */
#include "picture/row_sources.h"

#include "picture/bmp_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/pgm_reader.h"
#include "picture/picture_file.h"
#include "picture/png_reader.h"

namespace sd {

std::unique_ptr<RowDecoder> OpenPictureDecoder(const ByteSource& source, std::string_view name,
                                               const PixelLimit& limit) {
  switch (ReaderFor(source, name)) {
    case OwnFormat::kBmp: return OpenBmpDecoder(source, limit);
    case OwnFormat::kJpeg: return OpenJpegDecoder(source, limit);
    case OwnFormat::kPng: return OpenPngDecoder(source, limit);
    case OwnFormat::kPgm: return OpenPgmDecoder(source, limit);
  }
  // An enum value outside the four cases is read as JPEG.
  return OpenJpegDecoder(source, limit);
}

std::unique_ptr<RowSource> OpenPictureRows(std::unique_ptr<ByteSource> source, std::string_view name) {
  // Opened before the move: moving the pointer leaves the ByteSource itself in place, so a
  // decoder's reference to it stays valid.
  std::unique_ptr<RowDecoder> decoder = OpenPictureDecoder(*source, name, std::nullopt);
  return DecodedRowSource(std::move(source), std::move(decoder));
}

std::unique_ptr<RowSource> OpenPictureRows(const std::string& path) {
  return OpenPictureRows(std::make_unique<FileSource>(path), path);
}

}  // namespace sd
