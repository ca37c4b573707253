// The rows of a raster GDAL reads, as a row source: in order, or any rows
// from several threads at once, each thread's rows through a dataset of
// its own (a GDAL dataset serves one thread at a time), so that the
// decoding of a raster's blocks spreads over the cores.
#pragma once

#include <memory>
#include <string>

#include "geo/geo_picture.h"
#include "geo/raster_rows.h"
#include "picture/row_stream.h"

namespace sd::geo::gdal {

// The source of the raster `first` has opened at `path` with `options`;
// ReadRowsAt opens up to `datasets` datasets of it in all, as threads ask
// for them.
std::unique_ptr<RowSource> RasterRowSource(std::unique_ptr<RasterRows> first, const std::string& path,
                                           const RasterOptions& options, int datasets);

}  // namespace sd::geo::gdal
