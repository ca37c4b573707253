// The part of geo/ that works through GDAL, reached through one table of
// functions. GDAL and the hundred libraries it brings cost every process
// time and memory just to be loaded, so the command line and the window
// load that part (the module libsd_gdal.so) only when a picture, a result
// or a world file needs it. A program that links the part in (the Python
// module, the tests) uses it directly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/plane.h"
#include "geo/geo_picture.h"
#include "geo/georeference.h"
#include "geo/overviews.h"
#include "geo/row_sources.h"
#include "geo/shadow_polygons.h"
#include "geo/side_mask.h"
#include "picture/row_stream.h"

namespace sd::geo {

struct GdalLibrary {
  // LoadGeoPicture of a raster that is not BMP, JPEG, PNG or PGM.
  GeoPicture (*readRaster)(const std::string& path, const RasterOptions& options, std::int64_t maxPixels);
  // LoadMaskPicture of such a raster.
  Bitmap (*loadMaskRaster)(const std::string& path);
  // GeoreferenceOfFile of such a raster.
  Georeference (*georeferenceOfRaster)(const std::string& path);
  // OpenRowSource and FixedRasterOptions of such a raster.
  OpenedRows (*openRasterRows)(const std::string& path, const RasterOptions& options);
  RasterOptions (*fixedRasterOptions)(const std::string& path, const RasterOptions& options);
  // CrsWkt; the same CRS as ESRI's .prj dialect (empty when it cannot be).
  std::string (*crsWkt)(const std::string& text);
  std::string (*esriWkt)(const std::string& wkt);
  // GDAL's side file (NAME.png.aux.xml) holding the CRS (empty when it
  // cannot be), and the georeference such a file at `path` holds (empty
  // when it holds none or cannot be read).
  std::string (*pamText)(const std::string& wkt);
  Georeference (*pamGeoreference)(const std::string& path);
  // The rows of a mask file (see side_mask.h). Throws sd::Error "Cannot
  // read file PATH: REASON", also for a mask of another size.
  std::unique_ptr<ValidityRows> (*openValidityRows)(const std::string& path, int width, int height);
  // A transform fitted to three control points or more (AffineOf).
  std::optional<std::array<double, 6>> (*affineOfControlPoints)(const std::vector<ControlPoint>& points);
  // CreateRowSink of a GeoTIFF (see geotiff_rows_writer.h).
  std::unique_ptr<RowSink> (*createGeoTiffRowsWriter)(const std::string& path, int width, int height,
                                                      PixelFormat format, const Georeference& georeference,
                                                      bool keepsValidity, Overviews overviews,
                                                      CodesNoData noData);
  PolygonCount (*writeShadowPolygons)(const std::string& path, const BytePlane& mask,
                                      const Georeference& georeference, std::int64_t minPixels);
  PolygonCount (*writeShadowPolygonsOfFile)(const std::string& path, const std::string& maskPath,
                                            const Georeference& georeference, std::int64_t minPixels);
};

// The table, loaded at the first call. Throws sd::Error "Cannot read or
// write geospatial files: REASON" when the module cannot be loaded.
const GdalLibrary& Gdal();

}  // namespace sd::geo

// The module's one entry point (C linkage: found by name in the module).
extern "C" const sd::geo::GdalLibrary* sd_gdal_library();
