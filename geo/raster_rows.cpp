/*
 * Turns a GDAL raster of palette, byte or wider samples into rows of blue, green and red bytes,
 * with optional validity and near-infrared rows. The constructor settles what later reads rely on:
 * the colour bands, the kind of conversion, the near-infrared band, the distinct masks and any
 * given range. Read then fills the validity and hands the window to the reader of that kind. Wider
 * samples need one range for the whole raster, found by scanning it and kept in range_. A failed
 * read is remembered, and later reads throw the same error.
 */
#include "geo/raster_rows.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>

#include "core/error.h"
#include "core/sizes.h"

namespace sd::geo {
namespace {

// Rows read at a time where samples pass through a buffer: a few megabytes,
// whatever the picture's width.
int RowsPerChunk(int width) { return std::max(1, (1 << 19) / std::max(width, 1)); }

// Calls work(first, rows) for consecutive chunks of the window.
template <typename Work>
void ForEachChunk(int first, int count, int chunk, Work work) {
  // The last chunk is cut to what remains: 1000 rows in chunks of 416 give 416, 416 and 168. A
  // count of 0 calls nothing.
  for (int done = 0; done < count; done += chunk) work(first + done, std::min(chunk, count - done));
}

bool IsPalette(GDALDataset& dataset, const RasterOptions& options) {
  // Bands chosen in the options turn the colour table off: the samples of a one-band raster are
  // then taken as colour values, not as indexes.
  if (options.bands || dataset.GetRasterCount() != 1) return false;
  GDALRasterBand* band = dataset.GetRasterBand(1);
  return band->GetColorTable() != nullptr && !GDALDataTypeIsFloating(band->GetRasterDataType());
}

// The warning of libtiff's that says a GeoTIFF tag of the georeference was
// dropped (cut off, or past the end of the file), if any.
std::optional<std::string> GeoreferenceTagLost(const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings)
    for (const char* tag : {"GeoTiePoints", "GeoPixelScale", "GeoTransformationMatrix", "GeoKeyDirectory",
                            "GeoDoubleParams", "GeoASCIIParams"})
      if (warning.find(tag) != std::string::npos) return warning;
  return std::nullopt;
}

std::string BandCount(int count) { return std::to_string(count) + (count == 1 ? " band" : " bands"); }

// The bands that give red, green and blue, checked against the raster.
std::array<GDALRasterBand*, 3> ColourBands(GDALDataset& dataset, const RasterOptions& options,
                                           const std::string& path) {
  const int count = dataset.GetRasterCount();
  std::array<int, 3> numbers{1, 2, 3};
  if (options.bands) {
    numbers = *options.bands;
    for (int n : numbers)
      if (n < 1 || n > count)
        throw Error("Cannot read file " + path + ": --bands names band " + std::to_string(n) +
                    ", but the raster has " + BandCount(count));
  } else {
    if (count < 3)
      throw Error("Cannot read file " + path + ": the raster has " + BandCount(count) +
                  "; a colour picture needs three (red, green and blue)");
    std::array<int, 3> byColour{0, 0, 0};
    // Counting down lets the lowest-numbered band win where several claim the same colour.
    for (int n = count; n >= 1; --n) {
      switch (dataset.GetRasterBand(n)->GetColorInterpretation()) {
        case GCI_RedBand: byColour[0] = n; break;
        case GCI_GreenBand: byColour[1] = n; break;
        case GCI_BlueBand: byColour[2] = n; break;
        default: break;
      }
    }
    // The interpretations count only when all three colours are found: bands marked near infrared,
    // red, green, blue give 2, 3, 4, but with the blue mark missing bands 1, 2, 3 are used.
    if (byColour[0] && byColour[1] && byColour[2]) numbers = byColour;
  }
  return {dataset.GetRasterBand(numbers[0]), dataset.GetRasterBand(numbers[1]), dataset.GetRasterBand(numbers[2])};
}

// Whether GDAL calls the band near infrared: by its colour interpretation
// (GDAL 3.10 and later name it "NIR"), or by its description.
bool CalledNearInfrared(GDALRasterBand& band) {
  std::string name = GDALGetColorInterpretationName(band.GetColorInterpretation());
  std::string description = band.GetDescription();
  for (std::string* text : {&name, &description})
    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return std::tolower(c); });
  return name == "nir" || description == "nir" || description.find("near infrared") != std::string::npos ||
         description.find("near-infrared") != std::string::npos;
}

// The near-infrared band: the one named by options.nirBand (checked against
// the raster), else the one GDAL calls so, if any.
GDALRasterBand* NearInfraredBand(GDALDataset& dataset, const RasterOptions& options, const std::string& path,
                                 const std::array<GDALRasterBand*, 3>& colour) {
  if (!options.nearInfrared) return nullptr;
  const int count = dataset.GetRasterCount();
  if (options.nirBand) {
    if (*options.nirBand < 1 || *options.nirBand > count)
      throw Error("Cannot read file " + path + ": --nir-band names band " + std::to_string(*options.nirBand) +
                  ", but the raster has " + BandCount(count));
    return dataset.GetRasterBand(*options.nirBand);
  }
  for (int n = 1; n <= count; ++n) {
    GDALRasterBand* band = dataset.GetRasterBand(n);
    // A band already used as a colour is passed over, so a false-colour choice of bands does not
    // also yield it as near infrared.
    if (std::find(colour.begin(), colour.end(), band) == colour.end() && CalledNearInfrared(*band)) return band;
  }
  return nullptr;
}

bool AllOfType(const std::array<GDALRasterBand*, 3>& bands, std::initializer_list<GDALDataType> types) {
  return std::all_of(bands.begin(), bands.end(), [&](GDALRasterBand* band) {
    return std::find(types.begin(), types.end(), band->GetRasterDataType()) != types.end();
  });
}

}  // namespace

RasterRows::RasterRows(const std::string& path, const RasterOptions& options, const PixelLimit& limit) : path_(path) {
  GdalErrors errors;
  dataset_.reset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY | GDAL_OF_VERBOSE_ERROR));
  if (!dataset_) Fail(errors, "not a raster GDAL can open");
  width_ = dataset_->GetRasterXSize();
  height_ = dataset_->GetRasterYSize();
  if (width_ < 1 || height_ < 1)
    throw Error("Cannot read file " + path + ": the raster has no pixels (" + std::to_string(width_) + " x " +
                std::to_string(height_) + ")");
  CheckPixelLimit(width_, height_, limit);
  georeference_ = GeoreferenceOf(*dataset_);
  // A georeference the file declares but GDAL cannot read (libtiff warns as
  // the file is opened) would leave every result silently without one.
  if (const std::optional<std::string> lost = GeoreferenceTagLost(errors.Warnings()))
    throw Error("Cannot read file " + path + ": its georeference cannot be read (" + *lost + ")");

  if (IsPalette(*dataset_, options)) {
    kind_ = Kind::kPalette;
    rgb_.fill(dataset_->GetRasterBand(1));
  } else {
    rgb_ = ColourBands(*dataset_, options, path);
    // One band wider than a byte sends all three through the scaled path, byte bands included, so
    // that they share one range.
    kind_ = AllOfType(rgb_, {GDT_Byte}) ? Kind::kBytes : Kind::kScaled;
    mayHoldNan_ = std::any_of(rgb_.begin(), rgb_.end(),
                              [](GDALRasterBand* band) { return GDALDataTypeIsFloating(band->GetRasterDataType()); });
    nir_ = NearInfraredBand(*dataset_, options, path, rgb_);
  }
  // An alpha band is the mask of every band: read once.
  std::vector<GDALRasterBand*> read(rgb_.begin(), rgb_.end());
  if (nir_) read.push_back(nir_);
  for (GDALRasterBand* band : read) {
    if (band->GetMaskFlags() & GMF_ALL_VALID) continue;
    GDALRasterBand* mask = band->GetMaskBand();
    if (std::find(masks_.begin(), masks_.end(), mask) == masks_.end()) masks_.push_back(mask);
  }
  range_ = options.scale;
  // Comes after the bands and masks are chosen, since BlockBytes sums over them. A budget of 0 or
  // less turns the check off; with 1 GiB, blocks above 512 MiB in all are refused.
  if (options.memoryBudget > 0 && BlockBytes() > options.memoryBudget / 2) {
    int blockWidth = 0, blockHeight = 0;
    rgb_[0]->GetBlockSize(&blockWidth, &blockHeight);
    throw Error("Cannot read file " + path + ": a block of the raster (" + std::to_string(blockWidth) + " x " +
                std::to_string(blockHeight) + " pixels) needs " + FormatBytes(static_cast<double>(BlockBytes())) +
                ", more than half the memory budget of " + FormatBytes(static_cast<double>(options.memoryBudget)) +
                " (see --memory)");
  }
  openingWarnings_ = errors.Warnings();
}

std::vector<GDALRasterBand*> RasterRows::BandsRead() const {
  // A palette raster holds its band three times in rgb_, but it is read once, so it counts once.
  std::vector<GDALRasterBand*> bands(rgb_.begin(), kind_ == Kind::kPalette ? rgb_.begin() + 1 : rgb_.end());
  if (nir_) bands.push_back(nir_);
  bands.insert(bands.end(), masks_.begin(), masks_.end());
  return bands;
}

std::int64_t RasterRows::BlockRowBytes() const { return BytesOfBlocks(true); }
std::int64_t RasterRows::BlockBytes() const { return BytesOfBlocks(false); }

// Sums block height times columns times sample size over the bands read, in 64 bits. Three byte
// bands in 512 x 512 tiles give 786,432 bytes for one block of each, and 15,728,640 for a row of
// blocks across 10,240 columns; masks add theirs.
std::int64_t RasterRows::BytesOfBlocks(bool acrossTheRaster) const {
  std::int64_t bytes = 0;
  for (GDALRasterBand* band : BandsRead()) {
    int blockWidth = 0, blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    const std::int64_t columns = acrossTheRaster ? width_ : blockWidth;
    bytes += std::int64_t{blockHeight} * columns * GDALGetDataTypeSizeBytes(band->GetRasterDataType());
  }
  return bytes;
}

void RasterRows::Fail(const GdalErrors& errors, const std::string& fallback) {
  damage_ = "Cannot read file " + path_ + ": " + errors.Message(fallback);
  throw Error(damage_);
}

void RasterRows::RefuseIfDamaged() const {
  if (!damage_.empty()) throw Error(damage_);
}

// A read that GDAL only warned about failed too: the warning is all it says
// of a damaged block.
void RasterRows::ReadBand(const GdalErrors& errors, GDALRasterBand& band, int first, int rows, GDALDataType type,
                          void* out) {
  // The buffer has the window's own size, so GDAL converts the type but does not resample; the
  // zero spacings mean tightly packed rows. `errors` must exist before the call to catch what GDAL
  // reports during it.
  if (band.RasterIO(GF_Read, 0, first, width_, rows, out, width_, rows, type, 0, 0, nullptr) != CE_None ||
      errors.Failed())
    Fail(errors, "a block of the raster cannot be read");
}

void RasterRows::Read(int first, int count, std::uint8_t* bgr, std::uint8_t* valid, std::uint8_t validByte) {
  RefuseIfDamaged();
  GdalErrors errors(GdalWarnings::kFailures, openingWarnings_);
  // Must come before the colours: it fills the whole window with validByte, which would wipe out
  // the zeros ReadScaled writes for NaN pixels.
  if (valid) ReadValidity(errors, first, count, valid, validByte);
  switch (kind_) {
    case Kind::kPalette: ReadPalette(errors, first, count, bgr); break;
    case Kind::kBytes: ReadBytes(errors, first, count, bgr); break;
    case Kind::kScaled:
      if (!range_) range_ = AutoRange(errors);
      ReadScaled(errors, first, count, bgr, valid);
      break;
  }
}

// Call only when HasNearInfrared is true, since nir_ is dereferenced unchecked.
void RasterRows::ReadNearInfrared(int first, int count, std::uint8_t* nir) {
  RefuseIfDamaged();
  GdalErrors errors(GdalWarnings::kFailures, openingWarnings_);
  // Byte samples are kept as they are, even when the colour bands are scaled.
  if (nir_->GetRasterDataType() == GDT_Byte) {
    ReadBand(errors, *nir_, first, count, GDT_Byte, nir);
    return;
  }
  if (kind_ == Kind::kScaled && !range_) range_ = AutoRange(errors);
  // Beside byte colour bands there is no range to share, so wider near-infrared samples use 0 to
  // 255.
  const SampleRange range = range_.value_or(SampleRange{0, 255});
  std::vector<double> samples;
  ForEachChunk(first, count, RowsPerChunk(width_), [&](int top, int rows) {
    samples.resize(static_cast<std::size_t>(rows) * width_);
    ReadBand(errors, *nir_, top, rows, GDT_Float64, samples.data());
    std::uint8_t* out = nir + static_cast<std::size_t>(top - first) * width_;
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = std::isnan(samples[i]) ? 0 : ScaleSample(samples[i], range);
  });
}

std::optional<SampleRange> RasterRows::RangeInUse() {
  // Byte and palette rasters answer before the damage check, as they have no range to look for. On
  // a scaled raster the first call may scan every sample.
  if (kind_ != Kind::kScaled) return std::nullopt;
  RefuseIfDamaged();
  GdalErrors errors(GdalWarnings::kFailures, openingWarnings_);
  if (!range_) range_ = AutoRange(errors);
  return range_;
}

// `validByte` for every pixel, then 0 wherever a band's mask gives no data.
void RasterRows::ReadValidity(const GdalErrors& errors, int first, int count, std::uint8_t* valid,
                              std::uint8_t validByte) {
  std::memset(valid, validByte, static_cast<std::size_t>(count) * width_);
  std::vector<std::uint8_t> mask;
  for (GDALRasterBand* band : masks_) {
    // A mask sample takes one byte against eight for a double, so eight times the rows fill a
    // buffer of the same size: at 10,000 columns, 416 rows instead of 52.
    ForEachChunk(first, count, RowsPerChunk(width_) * 8, [&](int top, int rows) {
      mask.resize(static_cast<std::size_t>(rows) * width_);
      ReadBand(errors, *band, top, rows, GDT_Byte, mask.data());
      std::uint8_t* out = valid + static_cast<std::size_t>(top - first) * width_;
      // A pixel stays valid only if no mask is 0 there; a partly transparent alpha such as 128
      // still counts as data.
      for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i] == 0) out[i] = 0;
    });
  }
}

// Byte bands straight into the rows, blue, green, red, in one read of the
// dataset, so that a pixel-interleaved block is decoded once for its three
// bands.
void RasterRows::ReadBytes(const GdalErrors& errors, int first, int count, std::uint8_t* bgr) {
  // RasterIO on a dataset takes band numbers, and their order here sets the byte order within a
  // pixel.
  int blueGreenRed[3] = {rgb_[2]->GetBand(), rgb_[1]->GetBand(), rgb_[0]->GetBand()};
  // Steps of 3 bytes between pixels, 3 x width between rows and 1 between bands interleave the
  // output: at width 100, the green of column 2 in row 1 lands at 300 + 6 + 1 = 307.
  if (dataset_->RasterIO(GF_Read, 0, first, width_, count, bgr, width_, count, GDT_Byte, 3, blueGreenRed, 3,
                         GSpacing{3} * width_, 1, nullptr) != CE_None ||
      errors.Failed())
    Fail(errors, "a block of the raster cannot be read");
}

// One band of palette indexes, through its colour table.
void RasterRows::ReadPalette(const GdalErrors& errors, int first, int count, std::uint8_t* bgr) {
  const GDALColorTable& table = *rgb_[0]->GetColorTable();
  std::vector<std::int32_t> indexes;
  ForEachChunk(first, count, RowsPerChunk(width_), [&](int top, int rows) {
    indexes.resize(static_cast<std::size_t>(rows) * width_);
    ReadBand(errors, *rgb_[0], top, rows, GDT_Int32, indexes.data());
    std::uint8_t* out = bgr + static_cast<std::size_t>(top - first) * width_ * 3;
    for (std::size_t i = 0; i < indexes.size(); ++i, out += 3) {
      // GetColorEntry gives null for an index outside the table; such a pixel becomes black, and
      // its validity is not changed.
      const GDALColorEntry* entry = table.GetColorEntry(indexes[i]);
      out[0] = entry ? static_cast<std::uint8_t>(entry->c3) : 0;
      out[1] = entry ? static_cast<std::uint8_t>(entry->c2) : 0;
      out[2] = entry ? static_cast<std::uint8_t>(entry->c1) : 0;
    }
  });
}

void RasterRows::ReadSamples(const GdalErrors& errors, int first, int rows) {
  for (int c = 0; c < 3; ++c) {
    // samples_ is shared by AutoRange and ReadScaled and overwritten with each chunk, so its
    // values hold only until the next call.
    samples_[c].resize(static_cast<std::size_t>(rows) * width_);
    ReadBand(errors, *rgb_[c], first, rows, GDT_Float64, samples_[c].data());
  }
}

// Wider samples through one linear map; NaN samples make their pixel invalid.
void RasterRows::ReadScaled(const GdalErrors& errors, int first, int count, std::uint8_t* bgr, std::uint8_t* valid) {
  ForEachChunk(first, count, RowsPerChunk(width_), [&](int top, int rows) {
    ReadSamples(errors, top, rows);
    const std::size_t offset = static_cast<std::size_t>(top - first) * width_;
    std::uint8_t* out = bgr + 3 * offset;
    for (std::size_t i = 0; i < samples_[0].size(); ++i, out += 3) {
      const double r = samples_[0][i], g = samples_[1][i], b = samples_[2][i];
      // One NaN band blanks the whole pixel; when the caller asked for no validity, only the black
      // remains to show it.
      if (std::isnan(r) || std::isnan(g) || std::isnan(b)) {
        if (valid) valid[offset + i] = 0;
        out[0] = out[1] = out[2] = 0;
        continue;
      }
      // The same range for all three keeps equal samples gray.
      out[0] = ScaleSample(b, *range_);
      out[1] = ScaleSample(g, *range_);
      out[2] = ScaleSample(r, *range_);
    }
  });
}

// The 0.1 % and 99.9 % points of the valid samples (see sample_scaling.h).
SampleRange RasterRows::AutoRange(const GdalErrors& errors) {
  SampleCounter counter(AllOfType(rgb_, {GDT_Byte, GDT_UInt16, GDT_Int16}));
  std::vector<std::uint8_t> valid;
  // Rereads the whole raster for as long as the counter asks for another pass, so the cost is at
  // least one full read.
  do {
    ForEachChunk(0, height_, RowsPerChunk(width_), [&](int top, int rows) {
      valid.resize(static_cast<std::size_t>(rows) * width_);
      ReadValidity(errors, top, rows, valid.data(), 1);
      ReadSamples(errors, top, rows);
      for (std::size_t i = 0; i < valid.size(); ++i) {
        // Leaves out the whole pixel if any band lacks data, so that fill values do not stretch
        // the range.
        if (!valid[i] || std::isnan(samples_[0][i]) || std::isnan(samples_[1][i]) || std::isnan(samples_[2][i]))
          continue;
        // All three bands go into one counter, giving one range for them all; the near-infrared
        // band has no part in it.
        for (int c = 0; c < 3; ++c) counter.Add(samples_[c][i]);
      }
    });
  } while (counter.NextPass());
  return counter.AutoRange();
}

}  // namespace sd::geo
