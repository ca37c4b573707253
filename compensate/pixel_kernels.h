// The AVX-512 forms of the pixel_runs.h functions (internal to compensate/),
// with the same results; call them only where UsesPixelKernels holds.
#pragma once

#include <cstdint>

#include "compensate/linear_correction.h"

namespace sd {

void MapThroughChannelTablesVector(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out);

// The sums read the 64 bytes and the 16 flags that end a stretch: it must end
// at pixel kFirstEndForSums of its row or later (x0 + count >= 22).
inline constexpr int kFirstEndForSums = 22;
ChannelSums SumOfPixelsNotSkippedVector(const std::uint8_t* bgr, const std::uint8_t* skip, int x0, int count);
ChannelSums SumOfLitPixelsVector(const std::uint8_t* bgr, const std::uint8_t* marks, int x0, int count);

}  // namespace sd
