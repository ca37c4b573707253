// Reading and writing picture files.
#pragma once

#include <string>

#include "picture/bitmap.h"

namespace sd {

// Reads a BMP or JPEG file, the reader chosen by the file's first bytes.
// Throws sd::Error with the user's message ("Cannot open file %s",
// "Bitmap image is not valid", "JPEG error #%d", ...).
Bitmap LoadPicture(const std::string& path);

// Writes `bitmap` as BMP when the file name's own extension is "bmp" in any
// letter case, else as JPEG. The file appears complete or not at all.
// Throws sd::Error ("Cannot create file %s", ...).
void SavePicture(const std::string& path, const Bitmap& bitmap);

}  // namespace sd
