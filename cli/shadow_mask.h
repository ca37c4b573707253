// The mask picture's gray levels: what --mask writes and what the Python
// module hands back as `mask`.
#pragma once

#include "picture/plane.h"

namespace sd::cli {

// 255 where the final mark code of `marks` is shadow (a candidate, or
// re-accepted), else 0; the size of `marks`.
BytePlane ShadowMask(const BytePlane& marks);

}  // namespace sd::cli
