// The region stages of the detection over a picture analysed in stripes,
// with the marks of the whole-picture analysis, byte for byte.
#pragma once

#include <cstdint>
#include <functional>

#include "stripes/stripe_planes.h"

namespace sd {

// Takes the final marks of the rows [rows.first, rows.last), one row after
// another, stripe after stripe.
using FinalRows = std::function<void(RowRange rows, const std::uint8_t* marks)>;

// From the first marks (kInvalid or 0) and the ratio image in `planes` and
// the global `threshold`: the candidates, their refinement by local
// thresholds, the re-acceptance of rejected regions, and the surround and
// contact tests. The last pass hands the final marks to `finalRows`.
//
// Each stage runs over the stripes in turn. A region that lies whole in its
// stripe is decided there by the whole-picture code; the pieces of regions
// that cross stripe borders are joined (RegionJoin), decided when the
// region is complete, and painted on the next pass.
void StripeRegionStages(StripePlanes& planes, StripeCut cut, int threshold, int threads,
                        const StripeProgress& progress, const FinalRows& finalRows);

}  // namespace sd
