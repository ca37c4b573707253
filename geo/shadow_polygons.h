// Shadow polygons: every 8-connected shadow region of a mask as one polygon
// (holes kept), in the picture's CRS (GeoJSON: WGS 84), for measuring and
// joining with other layers in a GIS.
#pragma once

#include <cstdint>
#include <string>

#include "core/plane.h"
#include "geo/georeference.h"

namespace sd::geo {

struct PolygonCount {
  std::int64_t polygons = 0;
  std::int64_t pixels = 0;  // the shadow pixels the polygons cover
};

// Writes the regions of `mask` (nonzero: shadow) of at least `minPixels`
// pixels to `path`, the format chosen by its extension: .gpkg, .geojson
// (.json), .fgb or .shp. Each polygon has the attribute "pixels" and, when
// the picture has a georeference, "area" in the CRS's units squared; its
// coordinates are the picture's map coordinates (pixel and line numbers
// without a georeference). GeoJSON is written as RFC 7946 wants it where
// the CRS is known: reprojected to WGS 84 longitude and latitude (the area
// stays in the picture CRS's units). The files appear complete or not at all.
// Throws sd::Error "Cannot write file PATH: REASON", or for another extension
// "Cannot write file PATH: polygons are written as .gpkg, .geojson, .fgb or
// .shp".
PolygonCount WriteShadowPolygons(const std::string& path, const BytePlane& mask, const Georeference& georeference,
                                 std::int64_t minPixels = 0);

// The same from the mask written to the raster file at `maskPath` (band 1,
// nonzero and not its nodata value: shadow, read a block at a time), for a
// picture too large to hold.
PolygonCount WriteShadowPolygonsOfFile(const std::string& path, const std::string& maskPath,
                                       const Georeference& georeference, std::int64_t minPixels = 0);

// True when `path` names a polygon format WriteShadowPolygons writes.
bool IsPolygonFormat(const std::string& path);

// The name of GDAL's driver for that format, or null.
const char* PolygonDriverFor(const std::string& path);

}  // namespace sd::geo
