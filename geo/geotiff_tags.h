// The georeference of a Cloud-Optimized GeoTIFF written from compressed
// tiles, in GDAL's own encoding: GDAL writes a one-pixel GeoTIFF in memory
// with the georeference, colours and nodata value, and its tags are copied.
#pragma once

#include <string>

#include "geo/cog_layout.h"
#include "geo/georeference.h"
#include "geo/overviews.h"

namespace sd::geo {

// The tags of the transform, CRS or control points (ModelPixelScale,
// ModelTiepoint, ModelTransformation, the GeoKeys), GDAL's metadata and
// nodata value (on every image IFD) for a raster of `bands` bands (3: red,
// green, blue; 1: gray). Throws sd::Error "Cannot write file PATH: REASON"
// (GDAL's text) when GDAL cannot write them.
GeoTiffTags GeoTiffTagsOf(const std::string& path, const Georeference& georeference, int bands, CodesNoData noData);

}  // namespace sd::geo
