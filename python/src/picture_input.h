// The one place where the Python module reads a picture file itself, so that
// switching its reader (to GDAL's, for geospatial rasters) is one change.
#pragma once

#include <string>

#include "core/bitmap.h"
#include "geo/geo_picture.h"

namespace sd::python {

// The picture at `path` as 24-bit blue, green, red rows, as the command line
// reads it (geo::LoadGeoPicture: BMP, JPEG, PNG, PGM and every raster GDAL
// opens): an 8-bit picture through its palette. Throws sd::Error with the
// reader's message, std::bad_alloc.
Bitmap ReadPictureFile(const std::string& path);

// The same with what the command line reads beside the pixels: their
// validity, the georeference and, where `options` asks for it, the near
// infrared. Throws as ReadPictureFile.
geo::GeoPicture ReadRasterFile(const std::string& path, const geo::RasterOptions& options);

}  // namespace sd::python
