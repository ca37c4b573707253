/*
 * Routes pictures between files and the format-specific readers and writers. Reading goes by
 * content first: the leading bytes choose the decoder, and the name's extension counts only when
 * they match no known format. Writing has no content to look at, so the extension alone picks the
 * row sink, which then takes the rows and is committed at the end.
 */
#include "picture/picture_file.h"

#include <array>
#include <cctype>
#include <optional>

#include "core/error.h"
#include "picture/bmp_reader.h"
#include "picture/bmp_rows_writer.h"
#include "picture/jpeg_reader.h"
#include "picture/jpeg_rows_writer.h"
#include "picture/pgm_reader.h"
#include "picture/png_reader.h"
#include "picture/png_rows_writer.h"

namespace sd {

bool HasExtension(std::string_view path, std::string_view extension) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  // The lengths must agree before the loop indexes `name`: "b.jpeg" leaves 6 - 1 - 1 = 4
  // characters, so it fails for "jpg" (3).
  if (dot == std::string_view::npos || name.size() - dot - 1 != extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != extension[i]) return false;
  }
  return true;
}

namespace {

std::optional<OwnFormat> ContentOf(const ByteSource& source) {
  std::array<std::uint8_t, 8> magic{};
  // A short file fills only the first n bytes, so each test below first requires as many bytes as
  // it looks at.
  const std::size_t n = source.ReadAt(0, magic.data(), magic.size());
  if (n >= 2 && magic[0] == 'B' && magic[1] == 'M') return OwnFormat::kBmp;
  if (n >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) return OwnFormat::kJpeg;
  if (n == 8 && HasPngSignature(magic.data())) return OwnFormat::kPng;
  if (n >= 2 && magic[0] == 'P' && magic[1] == '5') return OwnFormat::kPgm;
  return std::nullopt;
}

}  // namespace

bool IsOwnPictureFormat(const ByteSource& source, std::string_view name) {
  if (ContentOf(source)) return true;
  for (const char* extension : {"bmp", "jpg", "jpeg", "png", "pgm"})
    if (HasExtension(name, extension)) return true;
  return false;
}

OwnFormat ReaderFor(const ByteSource& source, std::string_view name) {
  if (const std::optional<OwnFormat> content = ContentOf(source)) return *content;
  if (HasExtension(name, "bmp")) return OwnFormat::kBmp;
  if (HasExtension(name, "png")) return OwnFormat::kPng;
  if (HasExtension(name, "pgm")) return OwnFormat::kPgm;
  return OwnFormat::kJpeg;
}

Bitmap ReadPicture(const ByteSource& source, std::string_view name, std::int64_t maxPixels) {
  switch (ReaderFor(source, name)) {
    case OwnFormat::kBmp: return ReadBmp(source, maxPixels);
    case OwnFormat::kJpeg: return ReadJpeg(source, maxPixels);
    case OwnFormat::kPng: return ReadPng(source, maxPixels);
    case OwnFormat::kPgm: return ReadPgm(source, maxPixels);
  }
  // Reached only for a value outside the four enumerators, which ReaderFor does not return.
  return ReadJpeg(source, maxPixels);
}

Bitmap LoadPicture(const std::string& path) { return ReadPicture(FileSource(path), path); }

std::unique_ptr<RowSink> CreatePictureRowSink(const std::string& path, int width, int height, PixelFormat format,
                                              const LogicalPalette& palette, int threads) {
  if (width < 1 || height < 1) throw Error("Cannot save an empty picture to " + path);
  if (HasExtension(path, "bmp")) return CreateBmpRowsWriter(path, width, height, format, palette);
  if (HasExtension(path, "png")) return CreatePngRowsWriter(path, width, height, format, palette, threads);
  return CreateJpegRowsWriter(path, width, height, format, palette);
}

// The extension tests must stay in step with CreatePictureRowSink, or the limit checked is that of
// another format. For JPEG, a side of 65500 passes and 65501 throws.
void CheckPictureFileSize(const std::string& path, int width, int height, PixelFormat format) {
  if (HasExtension(path, "bmp")) return CheckBmpSize(width, height, format);
  if (HasExtension(path, "png")) return;
  if (width > kLargestJpegSide || height > kLargestJpegSide)
    throw Error("Picture is too large for a JPEG file: " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels (at most " + std::to_string(kLargestJpegSide) + " a side)");
}

void SavePicture(const std::string& path, const Bitmap& bitmap, int threads) {
  const std::unique_ptr<RowSink> sink =
      CreatePictureRowSink(path, bitmap.Width(), bitmap.Height(), bitmap.Format(), bitmap.Palette(), threads);
  for (int y = 0; y < bitmap.Height(); ++y) sink->WriteRows(1, bitmap.Row(y), nullptr);
  // Must follow the last row: the PNG sink, for one, requires every row before it finishes the
  // file.
  sink->Commit();
}

}  // namespace sd
