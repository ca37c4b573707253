// The channel sums of the pixels of a BGR row that a byte flag leaves out
// (internal to compensate/).
#pragma once

#include <cstdint>

#include "compensate/linear_correction.h"

namespace sd {

// Count, sums and sums of squares of the pixels first..last (inclusive) of
// `bgr` (3 bytes a pixel) whose `flag` is 0. Sixteen pixels at a time where
// none of them is flagged; the same whole numbers as adding them one by one.
ChannelSums SumUnflaggedPixels(const std::uint8_t* bgr, const std::uint8_t* flag, int first, int last);

// The same, one pixel at a time (what the vector form must equal).
ChannelSums SumUnflaggedPixelsOneByOne(const std::uint8_t* bgr, const std::uint8_t* flag, int first, int last);

}  // namespace sd
