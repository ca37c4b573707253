#include "geo/row_sources.h"

#include <algorithm>

#include "geo/raster_rows.h"
#include "geo/world_file.h"
#include "picture/row_sources.h"

namespace sd::geo {
namespace {

// GDAL keeps the blocks it decoded in one cache for the whole process; the
// default (a share of the machine's memory) would grow with a mosaic read
// row by row. It must still hold a row of the raster's blocks: a band of
// rows reads every block of that row, line by line.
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

}  // namespace sd::geo
