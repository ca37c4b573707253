// The GDAL part's table (see gdal_library.h) and the functions of it that
// have no file of their own.
#include <gdal_priv.h>

#include <algorithm>

#include "geo/gdal_functions.h"
#include "geo/gdal_georeference.h"
#include "geo/gdal_session.h"
#include "geo/geotiff_rows_writer.h"
#include "geo/raster_row_source.h"
#include "geo/raster_rows.h"

namespace sd::geo::gdal {
namespace {

// GDAL keeps the blocks it decoded in one cache for the whole process; the
// default (a share of the machine's memory) would grow with a mosaic read
// band by band. It must still hold a row of the raster's blocks: a band of
// rows reads every block of that row, line by line. A mosaic's tiles have
// blocks of their own that a larger cache would keep from one band to the
// next, saving little time for much more memory.
constexpr std::int64_t kBlockCacheBytes = std::int64_t{64} << 20;

}  // namespace

Bitmap LoadMaskRaster(const std::string& path) {
  RasterOptions options;
  {
    GdalErrors quiet;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (dataset && dataset->GetRasterCount() >= 1 && dataset->GetRasterCount() < 3)
      options.bands = std::array<int, 3>{1, 1, 1};
  }
  return gdal::ReadRaster(path, options, kMaxPixels).picture;
}

Georeference GeoreferenceOfRaster(const std::string& path) {
  GdalErrors quiet;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  return dataset ? GeoreferenceOf(*dataset) : Georeference{};
}

OpenedRows OpenRasterRows(const std::string& path, const RasterOptions& options) {
  auto raster = std::make_unique<RasterRows>(path, options, std::nullopt);
  // Each dataset reading at once decodes rows of blocks of its own.
  const int datasets = std::max(1, options.readers);
  std::int64_t cache = std::max(kBlockCacheBytes, (datasets + 1) * raster->BlockRowBytes());
  if (options.memoryBudget > 0) cache = std::min(cache, std::max(kBlockCacheBytes, options.memoryBudget / 4));
  GDALSetCacheMax64(cache);
  Georeference georeference = raster->GeoreferenceOfRaster();
  auto scale = [first = raster.get()] { return first->RangeInUse(); };
  return {RasterRowSource(std::move(raster), path, options, datasets), std::move(georeference), scale};
}

RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options) {
  RasterOptions fixed = options;
  if (const std::optional<SampleRange> range = RasterRows(path, options, std::nullopt).RangeInUse()) fixed.scale = range;
  return fixed;
}

}  // namespace sd::geo::gdal

extern "C" __attribute__((visibility("default"))) const sd::geo::GdalLibrary* sd_gdal_library() {
  namespace gdal = sd::geo::gdal;
  static const sd::geo::GdalLibrary library{
      gdal::ReadRaster,         gdal::LoadMaskRaster,         gdal::GeoreferenceOfRaster,
      gdal::OpenRasterRows,     gdal::FixedRasterOptions,     gdal::CrsWkt,
      gdal::EsriWkt,            gdal::PamText,                gdal::PamGeoreference,
      gdal::OpenValidityRows,   gdal::AffineOfControlPoints,
      sd::geo::CreateGeoTiffRowsWriter, gdal::WriteShadowPolygons, gdal::WriteShadowPolygonsOfFile,
  };
  return &library;
}
