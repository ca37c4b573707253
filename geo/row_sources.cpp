/*
 * Routes a path either to the project's own decoders or to GDAL by one test, ReadByOwnReaders,
 * which both functions ask so that options fixed by one suit the reader opened by the other.
 */
#include "geo/row_sources.h"

#include "geo/gdal_library.h"
#include "geo/side_mask.h"
#include "geo/world_file.h"
#include "picture/row_sources.h"

namespace sd::geo {

OpenedRows OpenRowSource(const std::string& path, const RasterOptions& options) {
  if (ReadByOwnReaders(path))
    return {WithSideMask(OpenPictureRows(path), path), ReadWorldFile(path).value_or(Georeference{}), nullptr};
  return Gdal().openRasterRows(path, options);
}

RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options) {
  if (ReadByOwnReaders(path)) return options;
  return Gdal().fixedRasterOptions(path, options);
}

}  // namespace sd::geo
