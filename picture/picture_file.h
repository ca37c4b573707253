// Reading and writing picture files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "picture/bitmap.h"
#include "picture/byte_source.h"

namespace sd {

// Reads a BMP or JPEG file, the reader chosen by the file's first bytes:
// "BM" is a BMP file, FF D8 FF a JPEG file. A file that is neither goes to
// the BMP reader when its name has the extension "bmp" (HasBmpExtension),
// else to the JPEG reader, and gets that reader's error.
// Throws sd::Error with the user's message: "Cannot open file PATH",
// "Bitmap image is not valid", "JPEG error #CODE", the picture-size error of
// CheckPictureSize; or std::bad_alloc.
Bitmap LoadPicture(const std::string& path);

// LoadPicture on bytes from anywhere; `bmpByName` stands for the name's
// extension, `maxPixels` (at most kMaxPixels) for the size limit.
Bitmap ReadPicture(const ByteSource& source, bool bmpByName, std::int64_t maxPixels = kMaxPixels);

// Writes `bitmap` as BMP when the file name's own extension is "bmp" in any
// letter case, else as JPEG (see WriteBmp, WriteJpeg). The file appears
// complete or not at all, replacing any file of that name (see AtomicFile).
// Throws sd::Error, creating no file and keeping an existing one:
// "Cannot save an empty picture to PATH" for a bitmap without pixels,
// "Cannot create file PATH", "Cannot write file PATH", "JPEG error #CODE".
void SavePicture(const std::string& path, const Bitmap& bitmap);

// True when the text after the last dot of the path's last component is
// "bmp" in any letter case ("a.BMP", "my.pictures/b.bmp"; not "a.bmp/c").
bool HasBmpExtension(std::string_view path);

}  // namespace sd
