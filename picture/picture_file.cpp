#include "picture/picture_file.h"

#include "picture/error.h"

namespace sd {

Bitmap LoadPicture(const std::string& path) { throw Error("Cannot open file " + path); }
void SavePicture(const std::string& path, const Bitmap&) { throw Error("Cannot create file " + path); }

}  // namespace sd
