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
#include <span>
#include <vector>

#include "concomp/labelled_runs.h"
#include "core/plane.h"
#include "ratio/ratio_image.h"
#include "shadow/otsu.h"
#include "shadow/region_runs.h"
#include "shadow/region_stages.h"

namespace sd {

// `chroma` may leave out the chroma planes (see ChromaPlanes).
void FastRefineRegionsByLocalThreshold(ByteRows ratio, ChromaPlanes chroma, BytePlane& mark, std::uint8_t value,
                                       int minRegionSize, float minSeparability, RefineMode mode,
                                       const ColourPlanes& colour, int threads);

// The same for regions already labelled (and already limited to those of
// at least the minimum size).
void RefineLabelledRegions(ByteRows ratio, ChromaPlanes chroma, BytePlane& mark, const LabelledRuns& regions,
                           float minSeparability, RefineMode mode, const ColourPlanes& colour, int threads);

// The parts of that refinement, for a region whose pixels are not all at
// hand at once (a picture analysed in stripes): the histogram of the ratio
// values of some of its runs; the whole level (0..256) its split gives;
// and the runs' pixels below (rejecting) or at least (re-accepting) that
// level marked kRejected or kReaccepted.
Histogram HistogramOfRuns(ByteRows ratio, std::span<const Run> runs);
int RefinementLevel(const OtsuSplit& split, RefineMode mode);
void RefineRuns(ByteRows ratio, BytePlane& mark, std::span<const Run> runs, int level, RefineMode mode);

void FastTestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                    std::uint8_t value, int minRegionSize, int threads);

void FastTestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, std::uint8_t value,
                                     int minRegionSize, int threads);

// Where the surround contrast test reads the pixels' lumas: the rows of a
// luma plane, or where there is none, the picture's pixels (3 bytes: blue,
// green, red), converted by the engine as they are read. Both are indexed
// by the rows of the mark plane.
struct PixelLumas {
  ByteRows luma{};
  ByteRows picture{};
  Engine engine = Engine::kPortable;
};

// Per label of `regions` (the regions of rejected pixels), 1 where the
// surround contrast test takes the region back, else 0; read-only.
std::vector<std::uint8_t> SurroundVerdicts(const LabelledRuns& regions, const PixelLumas& lumas, const BytePlane& mark,
                                           int threads);

// Per label of `regions` (the regions of `value`), 1 where the shadow contact
// test takes the region back, else 0; regions whose entry in `skip` (if
// given) is nonzero are not examined (0). Read-only.
std::vector<std::uint8_t> ContactVerdicts(const LabelledRuns& regions, const BytePlane& mark, std::uint8_t value,
                                          const std::vector<std::uint8_t>* skip, int threads);

}  // namespace sd
