#include "picture/row_sources.h"

#include "picture/bmp_reader.h"
#include "picture/jpeg_reader.h"
#include "picture/pgm_reader.h"
#include "picture/picture_file.h"
#include "picture/png_reader.h"

namespace sd {
namespace {

std::unique_ptr<RowDecoder> OpenDecoder(const ByteSource& source, std::string_view name) {
  constexpr PixelLimit kAnySize = std::nullopt;
  switch (ReaderFor(source, name)) {
    case OwnFormat::kBmp: return OpenBmpDecoder(source, kAnySize);
    case OwnFormat::kJpeg: return OpenJpegDecoder(source, kAnySize);
    case OwnFormat::kPng: return OpenPngDecoder(source, kAnySize);
    case OwnFormat::kPgm: return OpenPgmDecoder(source, kAnySize);
  }
  return OpenJpegDecoder(source, kAnySize);
}

}  // namespace

std::unique_ptr<RowSource> OpenPictureRows(std::unique_ptr<ByteSource> source, std::string_view name) {
  std::unique_ptr<RowDecoder> decoder = OpenDecoder(*source, name);
  return DecodedRowSource(std::move(source), std::move(decoder));
}

std::unique_ptr<RowSource> OpenPictureRows(const std::string& path) {
  return OpenPictureRows(std::make_unique<FileSource>(path), path);
}

}  // namespace sd
