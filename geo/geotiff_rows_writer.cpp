#include "geo/geotiff_rows_writer.h"

#include <cpl_conv.h>
#include <gdal_priv.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"
#include "picture/atomic_file.h"
#include "picture/row_order.h"

namespace sd::geo {
namespace {

// GDAL's block cache, for the whole process: enough for a row of 512-pixel
// tiles of a 60000-pixel-wide colour picture and its mask, which the rows
// fill before the row below starts, while GDAL's default (5 % of the
// memory) lets a gigapixel mask's staging and overview tiles pile up by the
// gigabyte. The COG driver's own memory comes on top of the cache, so a
// larger cache raises the peak.
constexpr GIntBig kCacheBytes = GIntBig{128} << 20;

[[noreturn]] void ThrowWriteFailure(const std::string& path, const GdalErrors& errors, const char* fallback) {
  // A full disk (or a size limit) is best said in the system's words;
  // libtiff's own text names only the step that failed.
  if (errors.WriteErrno() != 0) throw Error(CannotWrite(path, errors.WriteErrno()));
  throw Error("Cannot write file " + path + ": " + errors.Message(fallback));
}

class GeoTiffRowsWriter final : public RowSink {
 public:
  GeoTiffRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                    const Georeference& georeference, bool keepsValidity, Overviews overviews, CodesNoData noData)
      : target_(path), staging_(path), order_(height), width_(width),
        bands_(format == PixelFormat::Bgr24 ? 3 : 1), keepsValidity_(keepsValidity), overviews_(overviews),
        noData_(keepsValidity && overviews == Overviews::kNearest && bands_ == 1 ? noData : std::nullopt) {
    GdalErrors errors;
    if (GetGDALDriverManager()->GetDriverByName("COG") == nullptr)
      throw Error("Cannot write file " + path + ": GDAL has no COG driver");
    if (GDALGetCacheMax64() > kCacheBytes) GDALSetCacheMax64(kCacheBytes);
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    const char* const options[] = {"TILED=YES", "BLOCKXSIZE=512", "BLOCKYSIZE=512", "BIGTIFF=IF_SAFER", nullptr};
    if (tiff != nullptr)
      dataset_.reset(tiff->Create(staging_.Temporary().c_str(), width, height, bands_, GDT_Byte,
                                  const_cast<char**>(options)));
    if (!dataset_) ThrowWriteFailure(path, errors, "GDAL cannot make the staging raster");
    for (int b = 1; b <= bands_; ++b)
      dataset_->GetRasterBand(b)->SetColorInterpretation(
          bands_ == 3 ? static_cast<GDALColorInterp>(GCI_RedBand + b - 1) : GCI_GrayIndex);
    ApplyGeoreference(*dataset_, georeference);
    if (keepsValidity) {
      // Inside the staging file, not a .msk file beside it.
      const CPLConfigOptionSetter internal("GDAL_TIFF_INTERNAL_MASK", "YES", false);
      if (dataset_->CreateMaskBand(GMF_PER_DATASET) != CE_None) ThrowWriteFailure(path, errors, "GDAL failed");
      maskRow_.resize(static_cast<std::size_t>(width));
    }
    if (noData_) dataset_->GetRasterBand(1)->SetNoDataValue(*noData_);
    if (errors.Failed()) ThrowWriteFailure(path, errors, "GDAL failed");
  }

  ~GeoTiffRowsWriter() override {
    GdalErrors quiet;  // a failure here leaves only files that are removed next
    dataset_.reset();
  }

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) override {
    const int top = order_.Next();
    order_.Take(count);
    GdalErrors errors;
    // Bands 3, 2, 1 (blue, green, red) from bytes 0, 1, 2 of each pixel.
    int bandMap[] = {3, 2, 1};
    if (bands_ == 1) bandMap[0] = 1;
    const GSpacing pixelBytes = bands_;
    if (noData_ && valid != nullptr) pixels = WithNoData(count, pixels, valid);
    if (dataset_->RasterIO(GF_Write, 0, top, width_, count, const_cast<std::uint8_t*>(pixels), width_, count,
                           GDT_Byte, bands_, bandMap, pixelBytes, pixelBytes * width_, 1, nullptr) != CE_None)
      ThrowWriteFailure(target_.Path(), errors, "GDAL failed");
    if (keepsValidity_) WriteMask(top, count, valid, errors);
    if (errors.Failed()) ThrowWriteFailure(target_.Path(), errors, "GDAL failed");
  }

  void Commit() override {
    order_.RequireComplete();
    if (!dataset_) throw std::logic_error("GeoTIFF committed twice");
    GdalErrors errors;
    dataset_->FlushCache(false);
    if (errors.Failed()) ThrowWriteFailure(target_.Path(), errors, "GDAL could not write it");
    GDALDriver* cog = GetGDALDriverManager()->GetDriverByName("COG");
    const char* const options[] = {"COMPRESS=DEFLATE", "BIGTIFF=IF_SAFER", "NUM_THREADS=ALL_CPUS",
                                   overviews_ == Overviews::kNearest ? "RESAMPLING=NEAREST" : "RESAMPLING=AVERAGE",
                                   nullptr};
    GDALDatasetUniquePtr written(cog->CreateCopy(target_.Temporary().c_str(), dataset_.get(), FALSE,
                                                 const_cast<char**>(options), nullptr, nullptr));
    const bool created = written != nullptr;
    written.reset();  // closing flushes the last blocks; a failure shows in `errors`
    if (!created || errors.Failed()) ThrowWriteFailure(target_.Path(), errors, "GDAL could not write it");
    dataset_.reset();
    staging_.Discard();
    target_.Commit();
  }

 private:
  // The rows of codes with the nodata value where `valid` says no data.
  const std::uint8_t* WithNoData(int count, const std::uint8_t* pixels, const std::uint8_t* valid) {
    const std::size_t size = static_cast<std::size_t>(count) * width_;
    codes_.resize(size);
    for (std::size_t i = 0; i < size; ++i) codes_[i] = valid[i] ? pixels[i] : *noData_;
    return codes_.data();
  }

  // The mask band holds 255 for a pixel with data, 0 for one without,
  // whatever nonzero byte `valid` has for data.
  void WriteMask(int top, int count, const std::uint8_t* valid, GdalErrors& errors) {
    GDALRasterBand* mask = dataset_->GetRasterBand(1)->GetMaskBand();
    for (int i = 0; i < count; ++i) {
      if (valid == nullptr) {
        std::fill(maskRow_.begin(), maskRow_.end(), 255);
      } else {
        const std::uint8_t* row = valid + static_cast<std::size_t>(i) * width_;
        std::transform(row, row + width_, maskRow_.begin(), [](std::uint8_t v) { return v ? 255 : 0; });
      }
      if (mask->RasterIO(GF_Write, 0, top + i, width_, 1, maskRow_.data(), width_, 1, GDT_Byte, 0, 0, nullptr) !=
          CE_None)
        ThrowWriteFailure(target_.Path(), errors, "GDAL failed");
    }
  }

  AtomicPath target_;
  AtomicPath staging_;  // never committed: the rows until the COG driver copies them
  RowOrder order_;
  int width_;
  int bands_;
  bool keepsValidity_;
  Overviews overviews_;
  CodesNoData noData_;  // of a one-band result of codes with pixels without data
  std::vector<std::uint8_t> maskRow_;
  std::vector<std::uint8_t> codes_;  // rows with the nodata value
  GDALDatasetUniquePtr dataset_;  // the staging raster, open on staging_
};

}  // namespace

std::unique_ptr<RowSink> CreateGeoTiffRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                                 const Georeference& georeference, bool keepsValidity,
                                                 Overviews overviews, CodesNoData noData) {
  return std::make_unique<GeoTiffRowsWriter>(path, width, height, format, georeference, keepsValidity, overviews,
                                             noData);
}

}  // namespace sd::geo
