#include "geo/row_sources.h"

#include <algorithm>

#include "geo/raster_rows.h"
#include "geo/world_file.h"
#include "picture/row_sources.h"

namespace sd::geo {
namespace {

// GDAL keeps the blocks it decoded in one cache for the whole process; the
// default (a share of the machine's memory) would grow with a mosaic read
// band by band. It must still hold a row of the raster's blocks: a band of
// rows reads every block of that row, line by line. A mosaic's tiles have
// blocks of their own that a larger cache would keep from one band to the
// next, for little: 4000 rows of a 64000-pixel-wide mosaic of
// JPEG-compressed tiled GeoTIFFs, in bands of 256 rows, took 4.1 s of
// processor time with 64 MB (188 MB at most in the process), 3.3 s with
// 128 MB (252 MB), 3.5 s with 196 MB (311 MB).
constexpr std::int64_t kBlockCacheBytes = std::int64_t{64} << 20;

class RasterRowSource final : public RowSource {
 public:
  explicit RasterRowSource(std::unique_ptr<RasterRows> raster) : raster_(std::move(raster)) {}

  int Width() const override { return raster_->Width(); }
  int Height() const override { return raster_->Height(); }
  bool HasValidity() const override { return raster_->HasValidity(); }
  void Restart() override { next_ = 0; }
  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) override {
    raster_->Read(next_, count, bgr, valid);
    next_ += count;
  }
  void SkipRows(int count) override { next_ += count; }

 private:
  std::unique_ptr<RasterRows> raster_;
  int next_ = 0;
};

}  // namespace

OpenedRows OpenRowSource(const std::string& path, const RasterOptions& options) {
  if (ReadByOwnReaders(path)) return {OpenPictureRows(path), ReadWorldFile(path).value_or(Georeference{})};
  auto raster = std::make_unique<RasterRows>(path, options, std::nullopt);
  GDALSetCacheMax64(std::max(kBlockCacheBytes, 2 * raster->BlockRowBytes()));
  Georeference georeference = raster->GeoreferenceOfRaster();
  return {std::make_unique<RasterRowSource>(std::move(raster)), std::move(georeference)};
}

RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options) {
  if (ReadByOwnReaders(path)) return options;
  RasterOptions fixed = options;
  if (const std::optional<SampleRange> range = RasterRows(path, options, std::nullopt).RangeInUse()) fixed.scale = range;
  return fixed;
}

}  // namespace sd::geo
