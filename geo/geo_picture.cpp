#include "geo/geo_picture.h"

#include <gdal_priv.h>

#include "geo/gdal_session.h"
#include "geo/world_file.h"
#include "picture/byte_source.h"
#include "picture/error.h"
#include "picture/picture_file.h"

namespace sd::geo {
namespace {

// GDAL's virtual file systems (/vsizip/, /vsimem/, ...) are not files the
// project's readers can open.
bool IsVirtualPath(const std::string& path) { return path.rfind("/vsi", 0) == 0; }

}  // namespace

bool ReadByOwnReaders(const std::string& path) {
  if (IsVirtualPath(path)) return false;
  return IsOwnPictureFormat(FileSource(path), path);  // "Cannot open file PATH"
}

GeoPicture LoadGeoPicture(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  if (!ReadByOwnReaders(path)) return ReadRaster(path, options, maxPixels);
  GeoPicture result;
  result.picture = ReadPicture(FileSource(path), path, maxPixels);
  result.georeference = ReadWorldFile(path).value_or(Georeference{});
  return result;
}

Bitmap LoadMaskPicture(const std::string& path) {
  if (ReadByOwnReaders(path)) return LoadPicture(path);
  RasterOptions options;
  {
    GdalErrors quiet;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (dataset && dataset->GetRasterCount() >= 1 && dataset->GetRasterCount() < 3)
      options.bands = std::array<int, 3>{1, 1, 1};
  }
  return ReadRaster(path, options, kMaxPixels).picture;
}

Georeference GeoreferenceOfFile(const std::string& path) {
  try {
    if (ReadByOwnReaders(path)) return ReadWorldFile(path).value_or(Georeference{});
  } catch (const Error&) {
    return {};
  }
  GdalErrors quiet;
  GDALDatasetUniquePtr dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  return dataset ? GeoreferenceOf(*dataset) : Georeference{};
}

}  // namespace sd::geo
