#include "picture/picture_file.h"

#include <array>
#include <cctype>
#include <optional>

#include "picture/atomic_file.h"
#include "picture/bmp_reader.h"
#include "picture/bmp_writer.h"
#include "picture/error.h"
#include "picture/jpeg_reader.h"
#include "picture/jpeg_writer.h"
#include "picture/pgm_reader.h"
#include "picture/png_reader.h"
#include "picture/png_writer.h"

namespace sd {

bool HasExtension(std::string_view path, std::string_view extension) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || name.size() - dot - 1 != extension.size()) return false;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != extension[i]) return false;
  }
  return true;
}

namespace {

std::optional<OwnFormat> ContentOf(const ByteSource& source) {
  std::array<std::uint8_t, 8> magic{};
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
  return ReadJpeg(source, maxPixels);
}

Bitmap LoadPicture(const std::string& path) { return ReadPicture(FileSource(path), path); }

void SavePicture(const std::string& path, const Bitmap& bitmap) {
  if (bitmap.Empty()) throw Error("Cannot save an empty picture to " + path);
  AtomicFile file(path);
  if (HasExtension(path, "bmp")) {
    WriteBmp(file.Stream(), bitmap);
  } else {
    try {
      if (HasExtension(path, "png")) {
        WritePng(file.Stream(), bitmap);
      } else {
        WriteJpeg(file.Stream(), bitmap);
      }
    } catch (const Error&) {
      // libjpeg and libpng report a failed write as their own error; say
      // what happened.
      if (file.WriteFailed()) throw Error(file.WriteError());
      throw;
    }
  }
  file.Commit();
}

}  // namespace sd
