#include "python/src/picture_input.h"

#include "geo/geo_picture.h"
#include "picture/pixel_rows.h"

namespace sd::python {

Bitmap ReadPictureFile(const std::string& path) {
  Bitmap picture = geo::LoadGeoPicture(path).picture;
  // ToBgr24 copies a 24-bit picture too; only an 8-bit one needs it.
  if (picture.Format() != PixelFormat::Bgr24) picture = ToBgr24(picture);
  return picture;
}

}  // namespace sd::python
