// ReadRaster: a raster GDAL opens, made a 24-bit picture with its validity
// plane and georeference.
#include <gdal_priv.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "geo/gdal_session.h"
#include "geo/geo_picture.h"
#include "picture/error.h"

namespace sd::geo {
namespace {

// Rows read at a time where samples pass through a buffer of doubles: a few
// megabytes, whatever the picture's width.
int RowsPerChunk(int width) { return std::max(1, (1 << 19) / std::max(width, 1)); }

// The validity plane, all valid, made when the first invalid pixel may come.
void StartValidity(ValidityPlane& valid, int width, int height) {
  if (!valid.Empty()) return;
  valid = ValidityPlane::Unfilled(width, height);
  valid.Fill(255);
}

class RasterReading {
 public:
  RasterReading(const std::string& path, GDALDataset& dataset, GdalErrors& errors)
      : path_(path), dataset_(dataset), errors_(errors),
        width_(dataset.GetRasterXSize()), height_(dataset.GetRasterYSize()) {}

  [[noreturn]] void Fail(const std::string& fallback) const {
    throw Error("Cannot read file " + path_ + ": " + errors_.Message(fallback));
  }

  // Reads rows first..first + rows - 1 of `band` as `type` into `out`.
  void ReadRows(GDALRasterBand& band, int first, int rows, GDALDataType type, void* out) {
    if (band.RasterIO(GF_Read, 0, first, width_, rows, out, width_, rows, type, 0, 0, nullptr) != CE_None)
      Fail("a block of the raster cannot be read");
  }

  // The bands that give red, green and blue, checked against the raster.
  std::array<GDALRasterBand*, 3> ColourBands(const RasterOptions& options) const {
    const int count = dataset_.GetRasterCount();
    std::array<int, 3> numbers{1, 2, 3};
    if (options.bands) {
      numbers = *options.bands;
      for (int n : numbers)
        if (n < 1 || n > count)
          throw Error("Cannot read file " + path_ + ": --bands names band " + std::to_string(n) + ", but the raster has " +
                      std::to_string(count) + (count == 1 ? " band" : " bands"));
    } else {
      if (count < 3)
        throw Error("Cannot read file " + path_ + ": the raster has " + std::to_string(count) +
                    (count == 1 ? " band" : " bands") + "; a colour picture needs three (red, green and blue)");
      std::array<int, 3> byColour{0, 0, 0};
      for (int n = count; n >= 1; --n) {
        switch (dataset_.GetRasterBand(n)->GetColorInterpretation()) {
          case GCI_RedBand: byColour[0] = n; break;
          case GCI_GreenBand: byColour[1] = n; break;
          case GCI_BlueBand: byColour[2] = n; break;
          default: break;
        }
      }
      if (byColour[0] && byColour[1] && byColour[2]) numbers = byColour;
    }
    return {dataset_.GetRasterBand(numbers[0]), dataset_.GetRasterBand(numbers[1]), dataset_.GetRasterBand(numbers[2])};
  }

  // Clears the validity of every pixel that a band's mask (nodata, alpha or
  // mask band) gives no data for.
  void ApplyMasks(const std::vector<GDALRasterBand*>& bands, ValidityPlane& valid) {
    for (GDALRasterBand* band : bands) {
      if (band->GetMaskFlags() & GMF_ALL_VALID) continue;
      GDALRasterBand* mask = band->GetMaskBand();
      StartValidity(valid, width_, height_);
      std::vector<std::uint8_t> rows;
      const int chunk = RowsPerChunk(width_) * 8;
      for (int first = 0; first < height_; first += chunk) {
        const int count = std::min(chunk, height_ - first);
        rows.resize(static_cast<std::size_t>(count) * width_);
        ReadRows(*mask, first, count, GDT_Byte, rows.data());
        std::uint8_t* out = valid.Row(first);
        for (std::size_t i = 0; i < rows.size(); ++i)
          if (rows[i] == 0) out[i] = 0;
      }
    }
  }

  // Byte bands straight into the picture's rows, blue, green, red, in one
  // read of the dataset, so that a pixel-interleaved block is decoded once
  // for its three bands.
  void ReadByteColour(const std::array<GDALRasterBand*, 3>& rgb, Bitmap& picture) {
    int blueGreenRed[3] = {rgb[2]->GetBand(), rgb[1]->GetBand(), rgb[0]->GetBand()};
    if (dataset_.RasterIO(GF_Read, 0, 0, width_, height_, picture.Row(0), width_, height_, GDT_Byte, 3, blueGreenRed,
                          3, static_cast<GSpacing>(picture.RowBytes()), 1, nullptr) != CE_None)
      Fail("a block of the raster cannot be read");
  }

  // Wider samples through one linear map (the range given, or the 0.1 % and
  // 99.9 % points); NaN samples make their pixel invalid.
  void ReadScaledColour(const std::array<GDALRasterBand*, 3>& rgb, const std::optional<SampleRange>& given,
                        ValidityPlane& valid, Bitmap& picture) {
    const int chunk = RowsPerChunk(width_);
    std::array<std::vector<double>, 3> samples;
    const auto forEachChunk = [&](auto work) {
      for (int first = 0; first < height_; first += chunk) {
        const int rows = std::min(chunk, height_ - first);
        for (int c = 0; c < 3; ++c) {
          samples[c].resize(static_cast<std::size_t>(rows) * width_);
          ReadRows(*rgb[c], first, rows, GDT_Float64, samples[c].data());
        }
        work(first, rows);
      }
    };
    const auto isValid = [&](int y, int x) { return valid.Empty() || valid[y][x] != 0; };

    SampleRange range;
    if (given) {
      range = *given;
    } else {
      SampleCounter counter(AllSmallIntegers(rgb));
      forEachChunk([&](int first, int rows) {
        for (int y = 0; y < rows; ++y)
          for (int x = 0; x < width_; ++x) {
            if (!isValid(first + y, x)) continue;
            const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
            if (std::isnan(samples[0][i]) || std::isnan(samples[1][i]) || std::isnan(samples[2][i])) continue;
            for (int c = 0; c < 3; ++c) counter.Add(samples[c][i]);
          }
      });
      range = counter.AutoRange();
    }
    forEachChunk([&](int first, int rows) {
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* bgr = picture.Row(first + y);
        for (int x = 0; x < width_; ++x, bgr += 3) {
          const std::size_t i = static_cast<std::size_t>(y) * width_ + x;
          const double r = samples[0][i], g = samples[1][i], b = samples[2][i];
          if (std::isnan(r) || std::isnan(g) || std::isnan(b)) {
            StartValidity(valid, width_, height_);
            valid[first + y][x] = 0;
            bgr[0] = bgr[1] = bgr[2] = 0;
            continue;
          }
          bgr[0] = ScaleSample(b, range);
          bgr[1] = ScaleSample(g, range);
          bgr[2] = ScaleSample(r, range);
        }
      }
    });
  }

  // One band of palette indexes, through its colour table.
  void ReadPaletteColour(GDALRasterBand& band, Bitmap& picture) {
    const GDALColorTable& table = *band.GetColorTable();
    std::vector<std::int32_t> indexes;
    const int chunk = RowsPerChunk(width_);
    for (int first = 0; first < height_; first += chunk) {
      const int rows = std::min(chunk, height_ - first);
      indexes.resize(static_cast<std::size_t>(rows) * width_);
      ReadRows(band, first, rows, GDT_Int32, indexes.data());
      for (int y = 0; y < rows; ++y) {
        std::uint8_t* bgr = picture.Row(first + y);
        for (int x = 0; x < width_; ++x, bgr += 3) {
          const GDALColorEntry* entry = table.GetColorEntry(indexes[static_cast<std::size_t>(y) * width_ + x]);
          bgr[0] = entry ? static_cast<std::uint8_t>(entry->c3) : 0;
          bgr[1] = entry ? static_cast<std::uint8_t>(entry->c2) : 0;
          bgr[2] = entry ? static_cast<std::uint8_t>(entry->c1) : 0;
        }
      }
    }
  }

 private:
  static bool AllSmallIntegers(const std::array<GDALRasterBand*, 3>& bands) {
    for (GDALRasterBand* band : bands) {
      const GDALDataType type = band->GetRasterDataType();
      if (type != GDT_Byte && type != GDT_UInt16 && type != GDT_Int16) return false;
    }
    return true;
  }

  const std::string& path_;
  GDALDataset& dataset_;
  GdalErrors& errors_;
  int width_;
  int height_;
};

bool AllBytes(const std::array<GDALRasterBand*, 3>& bands) {
  return std::all_of(bands.begin(), bands.end(), [](GDALRasterBand* b) { return b->GetRasterDataType() == GDT_Byte; });
}

bool IsPalette(GDALDataset& dataset, const RasterOptions& options) {
  if (options.bands || dataset.GetRasterCount() != 1) return false;
  GDALRasterBand* band = dataset.GetRasterBand(1);
  return band->GetColorTable() != nullptr && !GDALDataTypeIsFloating(band->GetRasterDataType());
}

}  // namespace

GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  GdalErrors errors;
  GDALDatasetUniquePtr dataset(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!dataset) throw Error("Cannot read file " + path + ": " + errors.Message("not a raster GDAL can open"));
  const int width = dataset->GetRasterXSize();
  const int height = dataset->GetRasterYSize();
  if (width < 1 || height < 1)
    throw Error("Cannot read file " + path + ": the raster has no pixels (" + std::to_string(width) + " x " +
                std::to_string(height) + ")");
  CheckPictureSize(width, height, maxPixels);

  RasterReading reading(path, *dataset, errors);
  GeoPicture result;
  result.georeference = GeoreferenceOf(*dataset);
  if (IsPalette(*dataset, options)) {
    GDALRasterBand* band = dataset->GetRasterBand(1);
    reading.ApplyMasks({band}, result.valid);
    result.picture = Bitmap::Unfilled(width, height, PixelFormat::Bgr24);
    reading.ReadPaletteColour(*band, result.picture);
  } else {
    const std::array<GDALRasterBand*, 3> rgb = reading.ColourBands(options);
    reading.ApplyMasks({rgb.begin(), rgb.end()}, result.valid);
    result.picture = Bitmap::Unfilled(width, height, PixelFormat::Bgr24);
    if (AllBytes(rgb)) {
      reading.ReadByteColour(rgb, result.picture);
    } else {
      reading.ReadScaledColour(rgb, options.scale, result.valid, result.picture);
    }
  }
  // A mask that leaves every pixel valid is no mask: the plain analysis.
  if (!result.valid.Empty() && CountValid(result.valid, width, height) == std::int64_t{width} * height)
    result.valid = ValidityPlane{};
  return result;
}

}  // namespace sd::geo
