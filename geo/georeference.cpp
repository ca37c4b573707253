/*
 * Leaves CRS parsing and control-point fitting to the functions Gdal() returns; a geotransform
 * already present is returned without asking GDAL.
 */
#include "geo/georeference.h"

#include "geo/gdal_library.h"

namespace sd::geo {

std::string CrsWkt(const std::string& text) { return Gdal().crsWkt(text); }

std::optional<std::array<double, 6>> AffineOf(const Georeference& georeference) {
  if (georeference.transform) return georeference.transform;
  // Three points are the fewest that fix an affine map's six coefficients.
  if (georeference.controlPoints.size() < 3) return std::nullopt;
  return Gdal().affineOfControlPoints(georeference.controlPoints);
}

}  // namespace sd::geo
