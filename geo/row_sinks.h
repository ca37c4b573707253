// Result files written a band of rows at a time, with their georeference:
// the streaming form of SaveGeoPicture, for pictures too large to hold.
#pragma once

#include <memory>
#include <string>

#include "core/bitmap.h"
#include "geo/georeference.h"
#include "geo/overviews.h"
#include "picture/row_stream.h"

namespace sd::geo {

// A sink for a width x height result of `format` (Bgr24: colour rows;
// Indexed8: rows of palette indexes, gray levels with the default palette)
// whose file is, byte for byte, what SaveGeoPicture writes for the whole
// picture: for a name ending in .tif or .tiff (any letter case) a
// Cloud-Optimized GeoTIFF with the georeference and, when `keepsValidity`,
// the mask of the rows' `valid` bytes (see CreateGeoTiffRowsWriter; the
// palette is not kept, the indexes are the gray band); for any other name the
// BMP, PNG or JPEG file of CreatePictureRowSink, and on Commit the world
// file and .prj beside it (see WriteWorldFile; these formats keep no mask).
// Nothing is left behind without Commit or after a failure, and an existing
// file keeps its content.
// `threads` compress a PNG file (0: one per core the process may run on).
// Throws sd::Error "Cannot save an empty picture to PATH" for a side below 1,
// and the errors of the writers.
// `overviews`: how a GeoTIFF's overviews are made, and `noData` what a
// GeoTIFF of codes holds at pixels without data (geo/overviews.h).
std::unique_ptr<RowSink> CreateRowSink(const std::string& path, int width, int height, PixelFormat format,
                                       const Georeference& georeference, bool keepsValidity,
                                       const LogicalPalette& palette = MakeGrayPalette(), int threads = 0,
                                       Overviews overviews = Overviews::kAveraged,
                                       CodesNoData noData = kCodesNoData);

}  // namespace sd::geo
