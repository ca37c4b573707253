// Pixels mapped through one table of 256 bytes per channel (internal to
// compensate/): how the painting corrects the deep pixels of a large region.
#pragma once

#include <cstdint>

namespace sd {

// out[3i + c] = table[256c + in[3i + c]] for the `count` BGR pixels of `in`
// (c = 0 blue, 1 green, 2 red); `in` and `out` may not overlap.
void MapThroughChannelTables(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out);

}  // namespace sd
