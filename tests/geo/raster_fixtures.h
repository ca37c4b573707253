// Small rasters written through GDAL for the tests: any size, sample type,
// band count, nodata value, colour table and georeference.
#pragma once

#include <gdal.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/validity.h"
#include "geo/georeference.h"

namespace sd::test {

struct RasterFixture {
  int width = 8;
  int height = 8;
  GDALDataType type = GDT_Byte;
  // One function per band: the sample at (x, y).
  std::vector<std::function<double(int x, int y)>> bands;
  std::optional<double> nodata;           // the same for every band
  std::vector<GDALColorInterp> colours;   // per band; empty: GDAL's default
  std::vector<std::string> descriptions;  // per band; empty: none
  bool colourTable = false;               // band 1 gets entries i -> (i, 255 - i, i / 2)
  geo::Georeference georeference;
  std::string driver = "GTiff";
  std::vector<std::string> creationOptions;
};

// Writes the raster; fails the test through GDAL's error when it cannot.
void WriteRaster(const std::string& path, const RasterFixture& raster);

// GDAL's mask file beside `picture` (PICTURE.msk, 0 for no data), as GDAL
// makes it for a format that cannot hold a mask.
void WriteGdalMask(const std::string& picture, const ValidityPlane& valid);

// A georeference in the Estonian grid (EPSG:3301), 0.4 m pixels.
geo::Georeference EstonianGrid();

// The three bands of a 24-bit picture as band functions (red, green, blue),
// each sample multiplied by `factor`.
std::vector<std::function<double(int, int)>> BandsOf(const Bitmap& picture, double factor = 1);

// A VRT mosaic of the given tiles laid side by side in one row, each
// `tileWidth` x `height`, 3 byte bands.
void WriteRowMosaic(const std::string& path, const std::vector<std::string>& tiles, int tileWidth, int height);

}  // namespace sd::test
