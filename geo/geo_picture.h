// Reading a picture from any raster file: BMP, JPEG, PNG and PGM through the
// project's own readers (their decoding is part of the exact result), with
// the georeference of a world file or GDAL's .aux.xml beside them and the
// pixels without data of GDAL's mask file beside them (NAME.jpg.msk, see
// side_mask.h); every other raster GDAL
// opens (GeoTIFF, BigTIFF, COG, VRT mosaics, JPEG 2000, ...) through GDAL,
// with its georeference and the pixels it holds no data for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/bitmap.h"
#include "core/validity.h"
#include "geo/georeference.h"
#include "geo/sample_scaling.h"

namespace sd::geo {

// How a raster read through GDAL becomes a colour picture.
struct RasterOptions {
  // The red, green and blue bands (1-based). Without them: the bands whose
  // colour interpretation is red, green and blue, else bands 1, 2 and 3.
  std::optional<std::array<int, 3>> bands;
  // The map of samples wider than a byte to 0..255; nullopt: the 0.1 % and
  // 99.9 % points of the valid samples (see sample_scaling.h).
  std::optional<SampleRange> scale;
  // Whether to read a near-infrared band (the robust detection uses it), and
  // which (1-based). Without nirBand: a band other than the colour bands
  // that GDAL calls near infrared (its colour interpretation, or a
  // description such as "nir"), else none.
  bool nearInfrared = false;
  std::optional<int> nirBand;
  // The run's memory budget in bytes (0: none). GDAL decodes a block of
  // every band at once: a raster whose block does not fit half the budget is
  // refused before any pixel is read, and GDAL's cache of decoded blocks
  // takes at most a quarter of it (at least 64 MB).
  std::int64_t memoryBudget = 0;
  // The datasets of the raster that read rows at once, each for a thread of
  // its own (RowSource::ReadRowsAt), their block cache within the budget.
  int readers = 1;
};

struct GeoPicture {
  Bitmap picture;          // 24-bit from GDAL; as its reader gives it otherwise
  ValidityPlane valid;     // empty: every pixel has data
  Georeference georeference;  // empty when the picture has none
  BytePlane nir;              // the near-infrared band where the raster has one (RasterOptions::nirBand)
  // The map of samples wider than a byte to 0..255 (RasterOptions::scale,
  // or the automatic range found); nullopt for byte samples.
  std::optional<SampleRange> scale;
};

// Reads the picture at `path`. A one-band raster with a colour table is read
// through its table; any other raster of fewer than three bands is refused.
// Pixels are invalid where a chosen band's nodata value, an alpha band or
// GDAL's mask band says so, and where a sample is NaN.
// Throws sd::Error with the user's message (the project readers' messages,
// "Cannot open file PATH", "Cannot read file PATH: REASON", the size and
// band errors) before allocating anything for a picture that is too large.
GeoPicture LoadGeoPicture(const std::string& path, const RasterOptions& options = {},
                          std::int64_t maxPixels = kMaxPixels);

// A mask or other gray picture from any raster: BMP, JPEG, PNG and PGM as
// their readers give them, a GDAL raster of three bands or more as a colour
// picture (LoadGeoPicture), one of fewer bands as a 24-bit picture whose three
// channels are band 1 (brought to 0..255 as colour samples are when wider
// than a byte).
Bitmap LoadMaskPicture(const std::string& path);

// The georeference of the raster at `path` without reading its pixels (a
// world file's for BMP, JPEG and PNG); empty when it has none or cannot be
// read.
Georeference GeoreferenceOfFile(const std::string& path);

// True when LoadGeoPicture reads the file at `path` with the project's own
// readers (BMP, JPEG, PNG, PGM), false when through GDAL. Throws sd::Error
// "Cannot open file PATH" for a file that cannot be opened.
bool ReadByOwnReaders(const std::string& path);

// Reads a raster through GDAL (the part of LoadGeoPicture for files that are
// not BMP, JPEG, PNG or PGM).
GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels);

}  // namespace sd::geo
