// The shadow mask of the final marks: what --mask writes and what the
// Python module hands back as `mask`, and the shadow pixels counted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/plane.h"

namespace sd {

// 255 where the final mark code of `marks` is shadow (a candidate, or
// re-accepted), else 0; the size of `marks`.
BytePlane ShadowMask(const BytePlane& marks);
// The same for `count` marks into `mask`.
void ShadowMaskOf(const std::uint8_t* marks, std::size_t count, std::uint8_t* mask);

// The number of shadow pixels of `marks`: the 255s of ShadowMask.
std::int64_t CountShadowPixels(const BytePlane& marks);
// The same for `count` marks.
std::int64_t CountShadowMarks(const std::uint8_t* marks, std::size_t count);

}  // namespace sd
