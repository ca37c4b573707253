// A second derivation of the ratio image for the end-to-end test, written
// apart from the library: flat arrays, mirroring by a closed formula, both
// derivative kernels built directly, and the 95 % count in integers.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/bitmap.h"

namespace sd::testing_ratio {

// The ratio image of a 24-bit picture of at most 2048 pixels, row after row.
std::vector<std::uint8_t> IndependentRatioImage(const Bitmap& picture);

}  // namespace sd::testing_ratio
