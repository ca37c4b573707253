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
// The rows gather into a row of 512-pixel tiles of the picture and of each
// overview (reduced 2 x 2 from the level below as its rows complete; see
// level_reduction.h); each full row of tiles is compressed on worker threads
// while the next rows arrive and appended to a staging file beside the
// target; Commit writes the COG's IFDs and copies the compressed tiles after
// them (see cog_piece.h and cog_assembler.h). Holds the tile rows being
// filled (twice the picture's over all levels) and up to two being
// compressed: never the picture. The staging file is removed on every path;
// the result appears on Commit, atomically (see AtomicPath).
// Throws sd::Error "Cannot create file PATH", "Cannot write file PATH:
// REASON" (the system's, as "No space left on device" for a full disk, or
// GDAL's for a georeference it cannot write).
std::unique_ptr<RowSink> CreateGeoTiffRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                                 const Georeference& georeference, bool keepsValidity,
                                                 Overviews overviews, CodesNoData noData);

}  // namespace sd::geo
