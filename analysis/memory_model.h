// How an analysis fits its memory: a picture whose analysis fits the budget
// is analysed whole, a larger one in bands of as many rows as the budget
// allows, in stripes on one machine or over the workers of a cluster.
#pragma once

#include <cstdint>

#include "analysis/stored_planes.h"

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
// The same where the executor keeps every plane in a store of the whole
// picture and the steps see their rows there: the steps' own memory, set at
// about twice what the stripes of a gigapixel mosaic kept (see
// docs/performance.md).
inline constexpr std::int64_t kStepBytesPerPixel = 16;

// The budget of a run that is given none: half the physical memory (the
// rest for the system and the programs beside it), but no more than three
// quarters of what the system has available as the run starts, so that it
// pushes nothing into swap (however little is available, 256 MiB within
// that half); 2 GiB where the machine does not tell. BudgetFor gives it from those two figures (0: unknown).
std::int64_t DefaultMemoryBudget();
std::int64_t BudgetFor(std::int64_t physical, std::int64_t available);

// The most pixels the whole-picture analysis takes within `budget` bytes
// (0 when the budget does not cover the fixed share).
std::int64_t WholePicturePixels(std::int64_t budget, bool compensated = false, bool geospatial = true);

// The bytes a pixel of the rows beyond a stripe that a pass reads (its
// halo): the picture, its validity and near infrared.
inline constexpr std::int64_t kHaloBytesPerPixel = 5;

// How the analysis in stripes spends its budget: three quarters of it for
// the planes kept in memory and the stripes at work with their halos (the
// rest for the libraries and the region tables). At most `lanes` stripes
// are at work, and no more than leave two stripes of kLaneRows rows for
// each. Every plane stays in memory when that leaves each of them at least
// kLaneRows rows; else the planes most often read and written stay, within
// half of those three quarters, and the others go to temporary files. Then
// as many stripes run at once as fit at kLaneRows rows (at least one), each
// of as many rows as its share allows, and no more than make two stripes
// for each of them, so that the stripes at work finish close together.
// Fewer, taller stripes rather than more, shorter ones: the regions that
// cross a stripe's border cost the chain of their sums, which runs one
// stripe at a time.
struct StripePlan {
  int rows = 1;   // of a stripe, at least 1, at most the picture's height
  int lanes = 1;  // stripes at once
  PlaneChoice inMemory{};
  // The bytes of the planes in memory and in temporary files (doubles: those
  // of the largest rasters pass what an int64 holds).
  double memoryBytes = 0;
  double fileBytes = 0;
};
inline constexpr int kLaneRows = 256;
StripePlan PlanStripes(std::int64_t budget, const PlaneShape& shape, int haloRows, int lanes);

// The bytes of the smallest stripe, one row with its halo, as PlanStripes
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
