// The pieces of regions that cross the borders between bands: what a band's
// region step finds of them, for the joins that make whole regions of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/otsu.h"

namespace sd {

// A component of a band that touches a row next to another band: what the
// joining needs of it (picture rows).
struct BorderPiece {
  std::vector<Run> edgeRuns;  // its runs on the band's first and last rows
  std::int64_t pixels = 0;
  Region box{};
  Histogram histogram{};  // of its ratios, in the refinement stages
};
using BorderPieces = std::vector<BorderPiece>;

// Whether a component of the band of rows [first, last) of a picture of
// `height` rows, with this box (picture rows), touches a row next to
// another band.
inline bool TouchesBandBorder(const Region& box, int first, int last, int height) {
  return (first > 0 && box.minY == first) || (last < height && box.maxY == last - 1);
}

}  // namespace sd
