// Writing results with their georeference: a name ending in .tif or .tiff
// (any letter case) gives a Cloud-Optimized GeoTIFF through GDAL, any other
// name the project's BMP, PNG or JPEG file with a world file and .prj beside
// it when the picture is georeferenced.
#pragma once

#include <string>
#include <string_view>

#include "core/bitmap.h"
#include "core/validity.h"
#include "geo/georeference.h"
#include "geo/overviews.h"

namespace sd::geo {

bool HasTiffExtension(std::string_view path);

// Writes `bitmap` (24-bit: red, green and blue bands; 8-bit with the gray
// palette: one gray band) to `path`. A GeoTIFF is tiled, DEFLATE-compressed,
// with overviews, BigTIFF when it needs to be, the georeference's transform,
// CRS or control points, and, where `valid` (empty, or of the bitmap's size)
// marks pixels invalid, an internal mask that GDAL and GIS programs read as
// no data. The other formats cannot hold the mask: their invalid pixels are
// written as they are. Atomic: the file appears complete or not at all.
// The rows go through CreateRowSink (geo/row_sinks.h), so a result written a
// band at a time has these very bytes.
// `threads` compress a PNG file (0: one per core the process may run on).
// Throws sd::Error as SavePicture does, "Cannot write file PATH: REASON" for
// a GeoTIFF that GDAL cannot write.
// `overviews`: how a GeoTIFF's overviews are made, and `noData` what a
// GeoTIFF of codes holds at pixels without data (geo/overviews.h).
void SaveGeoPicture(const std::string& path, const Bitmap& bitmap, const Georeference& georeference,
                    const ValidityPlane& valid = {}, int threads = 0, Overviews overviews = Overviews::kAveraged,
                    CodesNoData noData = kCodesNoData);

}  // namespace sd::geo
