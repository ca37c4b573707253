// The ratio image of a picture analysed in stripes: the same passes as for a
// whole picture, each over the stripes in turn, the global steps (the 95 %
// point of the ratio histogram, the largest edge energy, the Otsu threshold
// of the ratio image) taken between the passes.
#pragma once

#include <cstdint>

#include "picture/row_stream.h"
#include "ratio/colour_ratio.h"
#include "stripes/stripe_planes.h"

namespace sd {

// The first pass, the only one that reads the source: the ratio histogram
// of the pixels with data and their number; leaves planes.colour, luma and
// the first marks (kInvalid for a pixel without data, else 0).
struct RatioCounts {
  WideRatioHistogram histogram{};
  std::int64_t validPixels = 0;
};
RatioCounts CountStripeRatios(RowSource& source, StripePlanes& planes, StripeCut cut, int threads,
                              const StripeProgress& progress);

// The other passes: the mapped ratios from the colour plane, then the
// mapped ratios read twice (edge energy, smoothing). Leaves planes.mapped and
// ratio; writes the ratio image to `ratioSink` (if any) as it is made.
// Returns the global threshold of the detection (256 when no pixel has
// data).
int StripeRatioImage(StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts, RowSink* ratioSink,
                     const StripeProgress& progress);

}  // namespace sd
