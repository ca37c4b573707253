// Results for the COG writer's tests: rows of codes (0 and 255) or of a
// picture, with pixels without data in stripes and a block, and the bands
// and mask a GeoTIFF of them holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geo/cog_shape.h"
#include "geo/georeference.h"

namespace sd::test {

struct CogPicture {
  geo::CogShape shape;
  geo::Georeference georeference;
  std::vector<std::uint8_t> rows;   // as a RowSink takes them (blue, green, red for 3 bands)
  std::vector<std::uint8_t> valid;  // a byte a pixel, 0 for no data; empty when not masked
};

// Codes for a one-band shape of nearest overviews, else a picture.
CogPicture MakeCogPicture(const geo::CogShape& shape, const geo::Georeference& georeference);

// Band `band` (1: red or gray) as the file holds it: codes without data
// hold the nodata value.
std::vector<std::uint8_t> BandOf(const CogPicture& picture, int band);
// The mask as GDAL reads it: 255 with data, 0 without.
std::vector<std::uint8_t> MaskOf(const CogPicture& picture);

// Writes the picture through CreateRowSink in bands of `band` rows.
void WriteCogPicture(const std::string& path, const CogPicture& picture, int band);

// Four control points in the Estonian grid.
geo::Georeference ControlPointsGrid();

}  // namespace sd::test
