/*
 * Both functions ask ReadByOwnReaders first, so a path takes the same reader whether its rows are
 * opened or its options fixed.
 */
#include "geo/row_sources.h"

#include "geo/gdal_library.h"
#include "geo/world_file.h"
#include "picture/row_sources.h"

namespace sd::geo {

OpenedRows OpenRowSource(const std::string& path, const RasterOptions& options) {
  if (ReadByOwnReaders(path)) return {OpenPictureRows(path), ReadWorldFile(path).value_or(Georeference{})};
  return Gdal().openRasterRows(path, options);
}

RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options) {
  // OpenPictureRows takes no options, so there is no range to find.
  if (ReadByOwnReaders(path)) return options;
  return Gdal().fixedRasterOptions(path, options);
}

}  // namespace sd::geo
