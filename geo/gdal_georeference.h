// A raster's georeference as GDAL holds it (the GDAL part of geo/).
#pragma once

#include <gdal_priv.h>

#include "geo/georeference.h"

namespace sd::geo {

// The georeference a raster carries (empty when none).
Georeference GeoreferenceOf(GDALDataset& dataset);

// Gives `dataset` the georeference (nothing for an empty one).
void ApplyGeoreference(GDALDataset& dataset, const Georeference& georeference);

}  // namespace sd::geo
