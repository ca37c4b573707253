// ReadRaster: a raster GDAL opens, made a 24-bit picture with its validity
// plane and georeference.
#include "geo/gdal_functions.h"
#include "geo/raster_rows.h"

namespace sd::geo::gdal {

GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  RasterRows rows(path, options, maxPixels);
  const int width = rows.Width();
  const int height = rows.Height();
  GeoPicture result;
  result.georeference = rows.GeoreferenceOfRaster();
  result.picture = Bitmap::Unfilled(width, height, PixelFormat::Bgr24);
  if (rows.HasValidity()) result.valid = ValidityPlane::Unfilled(width, height);
  // 255 for a valid pixel, as a mask band stores it when the plane is
  // written with a result.
  rows.Read(0, height, result.picture.Row(0), result.valid.Empty() ? nullptr : result.valid.Data(), 255);
  result.scale = rows.RangeInUse();
  if (rows.HasNearInfrared()) {
    result.nir = BytePlane::Unfilled(width, height);
    rows.ReadNearInfrared(0, height, result.nir.Data());
  }
  // A mask that leaves every pixel valid is no mask: the plain analysis.
  if (!result.valid.Empty() && CountValid(result.valid, width, height) == std::int64_t{width} * height)
    result.valid = ValidityPlane{};
  return result;
}

}  // namespace sd::geo::gdal
