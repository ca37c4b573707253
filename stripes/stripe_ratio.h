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

// The first pass: the ratio histogram of the pixels with data, and their
// number.
struct RatioCounts {
  WideRatioHistogram histogram{};
  std::int64_t validPixels = 0;
};
RatioCounts CountStripeRatios(RowSource& source, StripeCut cut, int threads, const StripeProgress& progress);

// The other passes: reads the source again (the mapped ratios, luma and
// validity), then the mapped ratios twice (edge energy, smoothing). Leaves
// planes.mapped, luma, ratio and the first marks (kInvalid for a pixel
// without data, else 0); writes the ratio image to `ratioSink` (if any) as
// it is made. Returns the global threshold of the detection (256 when no
// pixel has data).
int StripeRatioImage(RowSource& source, StripePlanes& planes, StripeCut cut, int threads, const RatioCounts& counts,
                     RowSink* ratioSink, const StripeProgress& progress);

}  // namespace sd
