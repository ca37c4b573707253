// The pixels of any raster file a band of rows at a time, for pictures too
// large to hold whole (gigapixel mosaics): the same reader choice, pixels,
// validity and georeference as LoadGeoPicture, in bounded memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "geo/geo_picture.h"
#include "picture/row_stream.h"

namespace sd::geo {

struct OpenedRows {
  std::unique_ptr<RowSource> rows;
  Georeference georeference;  // empty when the picture has none
  // The range that maps samples wider than a byte, once rows were read
  // (found from the samples unless RasterOptions::scale gave it); null for
  // a picture of the project's own readers.
  std::function<std::optional<SampleRange>()> scale;
};

// Opens the picture at `path` as LoadGeoPicture reads it: BMP, JPEG, PNG and
// PGM through the project's decoders (see OpenPictureRows) with the
// georeference of a world file beside them, every other raster through GDAL
// with the same bands, scaling and validity. No limit on the picture's size.
// GDAL's block cache, one for the process, is set to 64 MB, or two rows of
// the raster's blocks when more. Samples wider than a byte without
// options.scale are read once more, at the first ReadRows, for their
// automatic range. Throws sd::Error with LoadGeoPicture's texts,
// std::bad_alloc; the source's ReadRows throws the same texts.
OpenedRows OpenRowSource(const std::string& path, const RasterOptions& options = {});

// The options with which OpenRowSource reads the picture at `path` as it
// reads it with `options`, without the pass over every sample: the
// automatic range of samples wider than a byte, found here once, is given.
// For processes that each read some rows of the same picture. Throws as
// OpenRowSource and the first ReadRows.
RasterOptions FixedRasterOptions(const std::string& path, const RasterOptions& options);

}  // namespace sd::geo
