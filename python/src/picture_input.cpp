/*
 * Reads rasters through LoadForAnalysis, limited by kMaxPixels; ReadPictureFile uses default
 * options and keeps only the picture.
 */
#include "python/src/picture_input.h"

#include "analysis/jobs.h"

namespace sd::python {

Bitmap ReadPictureFile(const std::string& path) { return ReadRasterFile(path, {}).picture; }

geo::GeoPicture ReadRasterFile(const std::string& path, const geo::RasterOptions& options) {
  return LoadForAnalysis(path, options, kMaxPixels);
}

}  // namespace sd::python
