// Where a picture lies on the earth: an affine geotransform with its
// coordinate reference system, or ground control points with theirs. Read
// from a raster or a world file, written to every result of the picture.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sd::geo {

struct ControlPoint {
  std::string id;
  double pixel = 0, line = 0;  // position in the picture
  double x = 0, y = 0, z = 0;  // position in the CRS
  bool operator==(const ControlPoint&) const = default;
};

struct Georeference {
  // GDAL's geotransform: x = t[0] + col t[1] + row t[2], y = t[3] + col t[4] +
  // row t[5], at a pixel's top-left corner.
  std::optional<std::array<double, 6>> transform;
  std::string crs;  // WKT of the geotransform's CRS; empty when unknown
  std::vector<ControlPoint> controlPoints;
  std::string controlPointCrs;  // WKT

  bool Empty() const { return !transform && crs.empty() && controlPoints.empty(); }
  bool operator==(const Georeference&) const = default;
};

// A transform fitted to the control points where there is no geotransform
// (exact for points that lie on an affine map), else the geotransform;
// nullopt when there is neither.
std::optional<std::array<double, 6>> AffineOf(const Georeference& georeference);

// The side of a pixel on the ground in metres, where the geotransform's CRS
// is projected in metres; 0 otherwise (no georeference, degrees, feet, or
// only control points).
double PixelMetres(const Georeference& georeference);

// WKT of a CRS given as text GDAL reads (WKT, ESRI WKT, "EPSG:n", PROJ),
// never fetched from a URL or read from a file it names; empty when GDAL
// does not understand it.
std::string CrsWkt(const std::string& text);

}  // namespace sd::geo
