// A raster GDAL opens, read as colour rows with their validity, a window of
// rows at a time: what the whole-picture reading (ReadRaster) and the row
// source of a raster share, so that both give the same pixels.
#pragma once

#include <gdal_priv.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"
#include "geo/geo_picture.h"
#include "geo/sample_scaling.h"
#include "picture/row_decoder.h"

namespace sd::geo {

class RasterRows {
 public:
  // Opens the raster at `path` and chooses its colour bands (see
  // LoadGeoPicture). Throws
  // sd::Error "Cannot read file PATH: REASON", the picture-size error when
  // `limit` is set and exceeded.
  RasterRows(const std::string& path, const RasterOptions& options, const PixelLimit& limit);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // Whether some pixel may lack data: a band has a mask (nodata, alpha, mask
  // band) or floating-point samples (NaN).
  bool HasValidity() const { return !masks_.empty() || mayHoldNan_; }
  const Georeference& GeoreferenceOfRaster() const { return georeference_; }
  // The bytes of one row of the raster's blocks in the bands read: GDAL's
  // block cache must hold them for each block to be decoded once.
  std::int64_t BlockRowBytes() const;
  // The bytes of one block of every band read, as GDAL decodes it.
  std::int64_t BlockBytes() const;

  // Rows first .. first + count - 1: count x Width() pixels of blue, green,
  // red into `bgr`, and, when `valid` is not null, count x Width() bytes, 0
  // for a pixel without data, `validByte` for one with. Buffers beyond the
  // outputs stay a few megabytes whatever the window. Samples wider than a
  // byte without options.scale get their automatic range at the first read,
  // from a pass over every sample. Throws sd::Error "Cannot read file PATH:
  // REASON" (a block or a mosaic's tile that cannot be read, or that GDAL
  // reads with a warning: a damaged JPEG tile), and so does every read
  // after that.
  void Read(int first, int count, std::uint8_t* bgr, std::uint8_t* valid, std::uint8_t validByte = 1);
  // Whether a near-infrared band is read (RasterOptions::nirBand).
  bool HasNearInfrared() const { return nir_ != nullptr; }
  // Its rows first .. first + count - 1, count x Width() bytes into `nir`,
  // samples wider than a byte through the colour bands' map. Throws as Read.
  void ReadNearInfrared(int first, int count, std::uint8_t* nir);
  // The range that maps samples wider than a byte (found by a pass over
  // every sample unless options.scale gave it); nullopt for byte samples.
  std::optional<SampleRange> RangeInUse();

 private:
  enum class Kind { kPalette, kBytes, kScaled };

  // Throws "Cannot read file PATH: REASON", and so does every later read:
  // GDAL's cache keeps a block decoded with a warning, which a second read
  // would give without one.
  std::vector<GDALRasterBand*> BandsRead() const;
  // A block of every band read, or a row of blocks across the raster.
  std::int64_t BytesOfBlocks(bool acrossTheRaster) const;
  [[noreturn]] void Fail(const GdalErrors& errors, const std::string& fallback);
  void RefuseIfDamaged() const;
  void ReadBand(const GdalErrors& errors, GDALRasterBand& band, int first, int rows, GDALDataType type, void* out);
  void ReadValidity(const GdalErrors& errors, int first, int count, std::uint8_t* valid, std::uint8_t validByte);
  void ReadPalette(const GdalErrors& errors, int first, int count, std::uint8_t* bgr);
  void ReadBytes(const GdalErrors& errors, int first, int count, std::uint8_t* bgr);
  void ReadScaled(const GdalErrors& errors, int first, int count, std::uint8_t* bgr, std::uint8_t* valid);
  // The valid, non-NaN samples of every band, counted for the automatic range.
  SampleRange AutoRange(const GdalErrors& errors);
  // Reads rows first .. first + rows - 1 of the colour bands as doubles.
  void ReadSamples(const GdalErrors& errors, int first, int rows);

  std::string path_;
  GDALDatasetUniquePtr dataset_;
  int width_ = 0;
  int height_ = 0;
  Georeference georeference_;
  Kind kind_ = Kind::kBytes;
  std::array<GDALRasterBand*, 3> rgb_{};  // red, green, blue; a palette raster's one band thrice
  GDALRasterBand* nir_ = nullptr;         // the near-infrared band, if read
  std::vector<GDALRasterBand*> masks_;    // each mask band once
  bool mayHoldNan_ = false;
  std::optional<SampleRange> range_;     // of wider samples; found at the first read without one given
  std::array<std::vector<double>, 3> samples_;  // a chunk of wider samples
  std::string damage_;                          // the error of a failed read
  std::vector<std::string> openingWarnings_;    // GDAL's, as the raster was opened (see GdalErrors)
};

}  // namespace sd::geo
