// ReadRaster: a raster GDAL opens, made a 24-bit picture with its validity
// plane and georeference.
#include <algorithm>
#include <memory>
#include <vector>

#include "core/parallel_rows.h"
#include "geo/gdal_functions.h"
#include "geo/raster_rows.h"

namespace sd::geo::gdal {
namespace {

// Rows a dataset reads at a time: whole rows of the usual tiles, so that
// two datasets seldom decode the same block.
constexpr int kRowsARead = 512;

}  // namespace

GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  RasterRows rows(path, options, maxPixels);
  const int width = rows.Width();
  const int height = rows.Height();
  GeoPicture result;
  result.georeference = rows.GeoreferenceOfRaster();
  result.picture = Bitmap::Unfilled(width, height, PixelFormat::Bgr24);
  if (rows.HasValidity()) result.valid = ValidityPlane::Unfilled(width, height);
  if (rows.HasNearInfrared()) result.nir = BytePlane::Unfilled(width, height);
  // Several datasets read rows at once, each on a thread of its own (a
  // dataset serves one thread at a time), so that the decoding of the
  // blocks spreads over the cores; every one maps wider samples by the range
  // the first finds.
  const int readers = std::clamp(options.readers, 1, std::max(1, height / kRowsARead));
  RasterOptions fixed = options;
  if (readers > 1) fixed.scale = rows.RangeInUse();
  std::vector<std::unique_ptr<RasterRows>> others;
  for (int r = 1; r < readers; ++r) others.push_back(std::make_unique<RasterRows>(path, fixed, maxPixels));
  ForEachRowChunk(height, readers, kRowsARead, [&](int reader, int first, int last) {
    RasterRows& mine = reader == 0 ? rows : *others[reader - 1];
    // 255 for a valid pixel, as a mask band stores it when the plane is
    // written with a result.
    mine.Read(first, last - first, result.picture.Row(first),
              result.valid.Empty() ? nullptr : result.valid.Row(first), 255);
    if (!result.nir.Empty()) mine.ReadNearInfrared(first, last - first, result.nir.Row(first));
  });
  result.scale = rows.RangeInUse();
  // A mask that leaves every pixel valid is no mask: the plain analysis.
  if (!result.valid.Empty() && CountValid(result.valid, width, height) == std::int64_t{width} * height)
    result.valid = ValidityPlane{};
  return result;
}

}  // namespace sd::geo::gdal
