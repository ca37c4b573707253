// How an analysis fits its memory: a picture whose analysis fits the budget
// is analysed whole, a larger one in bands of as many rows as the budget
// allows, in stripes on one machine or over the workers of a cluster.
#pragma once

#include <cstdint>

namespace sd {

// What the whole-picture analysis of the command line keeps at its peak: a
// share for each pixel and one for the libraries and tables, set above what
// runs at 2 and 12 megapixels with every result asked for kept (see
// docs/performance.md): with the project's own readers and writers, with
// GDAL reading the picture or writing a result (GeoTIFF, polygons), and
// with the compensation's results.
struct PeakMemory {
  std::int64_t perPixel;
  std::int64_t fixed;
};
PeakMemory WholePicturePeak(bool compensated, bool geospatial);

// The bytes of that peak for a width x height picture, as a double: for the
// largest rasters (2^31 - 1 pixels a side) it passes what an int64 holds.
double WholePictureBytes(int width, int height, bool compensated, bool geospatial);

// What a step keeps at its peak, a pixel of its band: the smoothing's fields
// and windows, or the region passes' planes and runs, with the band's
// planes as an executor holds them.
inline constexpr std::int64_t kBandBytesPerPixel = 32;

// 2 GiB, or a quarter of the physical memory when that is less.
std::int64_t DefaultMemoryBudget();

// The most pixels the whole-picture analysis takes within `budget` bytes
// (0 when the budget does not cover the fixed share).
std::int64_t WholePicturePixels(std::int64_t budget, bool compensated = false, bool geospatial = true);

// The bytes a pixel of the rows beyond a stripe that a pass reads (its
// halo): the picture, its validity and near infrared.
inline constexpr std::int64_t kHaloBytesPerPixel = 5;

// The rows of a stripe of a picture `width` pixels wide within `budget`
// bytes, its passes reading `haloRows` rows either side of it: three
// quarters of the budget for the stripe and its halo (the rest for the
// libraries and the region tables), at least one row, at most `height`.
int StripeRows(std::int64_t budget, int width, int height, int haloRows = 0);

// The bytes of the smallest stripe, one row with its halo, as StripeRows
// counts them (a double: the widest rasters pass what an int64 holds);
// more than three quarters of the budget cannot be analysed within it.
double SmallestStripeBytes(int width, int haloRows = 0);

// The rows of a band of a picture spread over the workers of a cluster:
// a step's working set within an eighth of a worker's `memory` (the worker
// keeps the planes of its bands and spills them beyond 60 % of it, and
// holds the libraries and the memory it keeps for its next step), and at
// least `bandsPerWorker` bands for each of `workers`, so that the work
// spreads evenly. At least one row, at most `height`.
int ClusterBandRows(std::int64_t memory, int width, int height, int workers, int bandsPerWorker = 4);

}  // namespace sd
