// The functions of the GDAL part of geo/ (the module libsd_gdal.so) that
// make up its GdalLibrary table; the rest of geo/ calls them through Gdal()
// (see gdal_library.h), never by name.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geo/gdal_library.h"

namespace sd::geo::gdal {

GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels);
Bitmap LoadMaskRaster(const std::string& path);
Georeference GeoreferenceOfRaster(const std::string& path);
OpenedRows OpenRasterRows(const std::string& path, const RasterOptions& options);
RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options);
std::string CrsWkt(const std::string& text);
std::string EsriWkt(const std::string& wkt);
std::optional<std::array<double, 6>> AffineOfControlPoints(const std::vector<ControlPoint>& points);
std::string PamText(const std::string& wkt);
Georeference PamGeoreference(const std::string& path);
std::unique_ptr<ValidityRows> OpenValidityRows(const std::string& path, int width, int height);
PolygonCount WriteShadowPolygons(const std::string& path, const BytePlane& mask, const Georeference& georeference,
                                 std::int64_t minPixels);
PolygonCount WriteShadowPolygonsOfFile(const std::string& path, const std::string& maskPath,
                                       const Georeference& georeference, std::int64_t minPixels);

}  // namespace sd::geo::gdal
