#include "python/src/picture_input.h"

#include "picture/picture_file.h"
#include "picture/pixel_rows.h"

namespace sd::python {

Bitmap ReadPictureFile(const std::string& path) {
  Bitmap picture = LoadPicture(path);
  // ToBgr24 copies a 24-bit picture too; only an 8-bit one needs it.
  if (picture.Format() != PixelFormat::Bgr24) picture = ToBgr24(picture);
  return picture;
}

}  // namespace sd::python
