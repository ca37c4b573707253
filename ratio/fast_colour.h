// The colour stages of the ratio image computed fast: each pixel's colour
// transform once instead of twice, in double precision where that provably
// gives the same result, on several threads. Same results as
// HistogramOfRatios, RatioThreshold and MapRatios.
#pragma once

#include "picture/plane.h"
#include "ratio/ratio_image.h"

namespace sd {

// MapRatios(colour, RatioThreshold(HistogramOfRatios(colour), pixels)) on
// `threads` threads (0 = one per core). Planes of at least one pixel.
BytePlane FastMappedRatios(const ColourPlanes& colour, int threads);

}  // namespace sd
