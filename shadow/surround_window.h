// The window and the verdict of the surround contrast test, shared by its
// straightforward and its fast computation (internal to shadow/).
#pragma once

#include <cstdint>

#include "core/reflect_index.h"

namespace sd {

// Half the side of the window in which a surround pixel must see its region.
constexpr int kSurroundReach = 5;

// A window index mirrored once at the border (the edge element is not
// repeated). In planes of kSurroundReach or fewer rows or columns one
// mirroring can still leave it outside; such positions are skipped (-1).
inline int WindowIndex(int i, int n) {
  const int reflected = ReflectIndex(i, n);
  return reflected >= 0 && reflected < n ? reflected : -1;
}

// Whether a region is taken back, from the luma sums (32-bit floats, summed
// in raster order) and pixel counts of the region and of its surround: the
// surround's mean lies more than 30 above the region's, each mean dividing by
// its count plus one, and the colour consistency check passes.
bool SurroundAccepts(float regionLuma, std::int64_t regionPixels, float surroundLuma, std::int64_t surroundPixels);

}  // namespace sd
