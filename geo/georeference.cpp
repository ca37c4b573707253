/*
 * Derives facts from a georeference: GDAL, reached through Gdal(), parses CRS text and fits
 * control points, while the pixel size is worked out here from the WKT and the geotransform.
 */
#include "geo/georeference.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "geo/gdal_library.h"

namespace sd::geo {

std::string CrsWkt(const std::string& text) { return Gdal().crsWkt(text); }

double PixelMetres(const Georeference& georeference) {
  if (!georeference.transform) return 0;
  std::string wkt = georeference.crs;
  std::transform(wkt.begin(), wkt.end(), wkt.begin(), [](unsigned char c) { return std::tolower(c); });
  // Only the beginning counts, so text starting with geogcs[ or compd_cs[ gives 0.
  const bool projected = wkt.rfind("projcs[", 0) == 0 || wkt.rfind("projcrs[", 0) == 0;
  // A WKT 2 ellipsoid is in metres whatever the projection's unit.
  const bool feet = wkt.find("foot") != std::string::npos || wkt.find("feet") != std::string::npos;
  const bool metres = wkt.find("\"metre\"") != std::string::npos || wkt.find("\"meter\"") != std::string::npos;
  if (!projected || feet || !metres) return 0;
  const std::array<double, 6>& t = *georeference.transform;
  // The determinant is a pixel's ground area, whatever the rotation: t[1] = 3, t[2] = 4, t[4] = 4,
  // t[5] = -3 give 25, a side of 5.
  const double area = std::abs(t[1] * t[5] - t[2] * t[4]);
  return std::isfinite(area) && area > 0 ? std::sqrt(area) : 0;
}

std::optional<std::array<double, 6>> AffineOf(const Georeference& georeference) {
  if (georeference.transform) return georeference.transform;
  // Six unknowns at two equations a point need three points.
  if (georeference.controlPoints.size() < 3) return std::nullopt;
  return Gdal().affineOfControlPoints(georeference.controlPoints);
}

}  // namespace sd::geo
