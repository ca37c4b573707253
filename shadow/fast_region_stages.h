// The fast computation of the three region stages (internal to shadow/):
// regions found by runs (LabelRuns), examined in parallel, each visiting only
// its own pixels and what lies near them. The public stages of
// region_stages.h call these unless the reference is asked for; the plane
// sizes are checked there. `threads`: 0 = one per core.
//
// Every stage decides each region from the planes as they were when it
// began, which is what the straightforward scan in label order sees too: a
// region's writes touch only its own pixels, which no other region reads
// (regions of one code are never 8-neighbours, and the surround counts only
// unmarked pixels).
#pragma once

#include <cstdint>

#include "picture/plane.h"
#include "ratio/ratio_image.h"
#include "shadow/region_stages.h"

namespace sd {

void FastRefineRegionsByLocalThreshold(const BytePlane& ratio, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                       std::uint8_t value, int minRegionSize, float minSeparability, RefineMode mode,
                                       const ColourPlanes& colour, int threads);

void FastTestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                    std::uint8_t value, int minRegionSize, int threads);

void FastTestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, std::uint8_t value,
                                     int minRegionSize, int threads);

}  // namespace sd
