// Writing Cloud-Optimized GeoTIFFs a band of rows at a time.
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "geo/georeference.h"
#include "geo/overviews.h"
#include "picture/row_stream.h"

namespace sd::geo {

// A sink writing a width x height picture (both at least 1; Bgr24 as red,
// green and blue bands, Indexed8 as one gray band) to `path` as a
// Cloud-Optimized GeoTIFF: tiled, DEFLATE-compressed, with overviews,
// BigTIFF when it needs to be, the georeference's transform, CRS or control
// points, and, when `keepsValidity`, an internal mask of the rows' `valid`
// bytes (none given: every pixel valid) that GDAL and GIS programs read as
// no data; a one-band result of codes (Overviews::kNearest) with such a
// mask also holds `noData`, where given, at those pixels, as its band's
// nodata value (see kCodesNoData).
//
// The rows go to a tiled, uncompressed staging GeoTIFF beside the target,
// which GDAL's COG driver copies on Commit: the driver needs the whole
// raster to make the overviews. The staging file is removed on every path;
// the result appears on Commit, atomically (see AtomicPath). GDAL's block
// cache is bounded (a few hundred megabytes, for the process) so that
// neither step holds the picture.
// Throws sd::Error "Cannot create file PATH", "Cannot write file PATH:
// REASON" (GDAL's text, or the system's for a full disk).
std::unique_ptr<RowSink> CreateGeoTiffRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                                 const Georeference& georeference, bool keepsValidity,
                                                 Overviews overviews, CodesNoData noData);

}  // namespace sd::geo
