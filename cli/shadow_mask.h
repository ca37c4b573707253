// The mask picture's gray levels: what --mask writes and what the Python
// module hands back as `mask`.
#pragma once

#include <cstdint>

#include "core/plane.h"

namespace sd::cli {

// 255 where the final mark code of `marks` is shadow (a candidate, or
// re-accepted), else 0; the size of `marks`.
BytePlane ShadowMask(const BytePlane& marks);

// The number of shadow pixels of `marks`: the 255s of ShadowMask.
std::int64_t CountShadowPixels(const BytePlane& marks);

}  // namespace sd::cli
