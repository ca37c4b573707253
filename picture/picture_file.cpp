#include "picture/picture_file.h"

#include <array>
#include <cctype>

#include "picture/atomic_file.h"
#include "picture/bmp_reader.h"
#include "picture/bmp_writer.h"
#include "picture/error.h"
#include "picture/jpeg_reader.h"
#include "picture/jpeg_writer.h"

namespace sd {

bool HasBmpExtension(std::string_view path) {
  const std::string_view name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot == std::string_view::npos || name.size() - dot != 4) return false;
  for (int i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[dot + 1 + i])) != "bmp"[i]) return false;
  }
  return true;
}

Bitmap ReadPicture(const ByteSource& source, bool bmpByName, std::int64_t maxPixels) {
  std::array<std::uint8_t, 3> magic{};
  const std::size_t n = source.ReadAt(0, magic.data(), magic.size());
  const bool bmp = n >= 2 && magic[0] == 'B' && magic[1] == 'M';
  const bool jpeg = n == 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF;
  if (bmp || (!jpeg && bmpByName)) return ReadBmp(source, maxPixels);
  return ReadJpeg(source, maxPixels);
}

Bitmap LoadPicture(const std::string& path) { return ReadPicture(FileSource(path), HasBmpExtension(path)); }

void SavePicture(const std::string& path, const Bitmap& bitmap) {
  if (bitmap.Empty()) throw Error("Cannot save an empty picture to " + path);
  AtomicFile file(path);
  if (HasBmpExtension(path)) {
    WriteBmp(file.Stream(), bitmap);
  } else {
    try {
      WriteJpeg(file.Stream(), bitmap);
    } catch (const Error&) {
      // libjpeg reports a failed write as its own error; say what happened.
      if (file.WriteFailed()) throw Error("Cannot write file " + path);
      throw;
    }
  }
  file.Commit();
}

}  // namespace sd
