/*
 * Routes each raster either to the project's own decoders, with the files beside the picture
 * adding georeference and validity, or to GDAL through Gdal(). ReadByOwnReaders makes that choice
 * for all the loading functions, so they agree on which files GDAL handles.
 */
#include "geo/geo_picture.h"

#include "core/error.h"
#include "geo/gdal_library.h"
#include "geo/side_mask.h"
#include "geo/world_file.h"
#include "picture/byte_source.h"
#include "picture/picture_file.h"

namespace sd::geo {
namespace {

// GDAL's virtual file systems (/vsizip/, /vsimem/, ...) are not files the
// project's readers can open.
bool IsVirtualPath(const std::string& path) { return path.rfind("/vsi", 0) == 0; }

}  // namespace

bool ReadByOwnReaders(const std::string& path) {
  // Tested first, because FileSource could not open such a path.
  if (IsVirtualPath(path)) return false;
  return IsOwnPictureFormat(FileSource(path), path);  // "Cannot open file PATH"
}

GeoPicture LoadGeoPicture(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  if (!ReadByOwnReaders(path)) return ReadRaster(path, options, maxPixels);
  GeoPicture result;
  result.picture = ReadPicture(FileSource(path), path, maxPixels);
  result.georeference = ReadWorldFile(path).value_or(Georeference{});
  // Needs the decoded picture's size, so it follows ReadPicture.
  result.valid = ReadSideMask(path, result.picture.Width(), result.picture.Height());
  return result;
}

Bitmap LoadMaskPicture(const std::string& path) {
  if (ReadByOwnReaders(path)) return LoadPicture(path);
  return Gdal().loadMaskRaster(path);
}

// A file that cannot be opened also ends in the catch, since ReadByOwnReaders throws inside the
// try; exceptions other than Error still reach the caller.
Georeference GeoreferenceOfFile(const std::string& path) {
  try {
    if (ReadByOwnReaders(path)) return ReadWorldFile(path).value_or(Georeference{});
    return Gdal().georeferenceOfRaster(path);
  } catch (const Error&) {
    return {};
  }
}

GeoPicture ReadRaster(const std::string& path, const RasterOptions& options, std::int64_t maxPixels) {
  return Gdal().readRaster(path, options, maxPixels);
}

}  // namespace sd::geo
