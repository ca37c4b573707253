/*
 * Maps a file extension to the name of GDAL's driver and hands the polygon writing itself to the
 * functions behind Gdal(), with the mask either in memory or named by its path.
 */
#include "geo/shadow_polygons.h"

#include "geo/gdal_library.h"
#include "picture/picture_file.h"

namespace sd::geo {

// IsPolygonFormat takes null as "not a polygon format", so an extension added here is accepted
// there too.
const char* PolygonDriverFor(const std::string& path) {
  if (HasExtension(path, "gpkg")) return "GPKG";
  if (HasExtension(path, "geojson") || HasExtension(path, "json")) return "GeoJSON";
  if (HasExtension(path, "fgb")) return "FlatGeobuf";
  if (HasExtension(path, "shp")) return "ESRI Shapefile";
  return nullptr;
}

bool IsPolygonFormat(const std::string& path) { return PolygonDriverFor(path) != nullptr; }

// The extension is not checked here; the path is passed on as given.
PolygonCount WriteShadowPolygons(const std::string& path, const BytePlane& mask, const Georeference& georeference,
                                 std::int64_t minPixels) {
  return Gdal().writeShadowPolygons(path, mask, georeference, minPixels);
}

PolygonCount WriteShadowPolygonsOfFile(const std::string& path, const std::string& maskPath,
                                       const Georeference& georeference, std::int64_t minPixels) {
  return Gdal().writeShadowPolygonsOfFile(path, maskPath, georeference, minPixels);
}

}  // namespace sd::geo
