// The AVX-512 form of MapThroughChannelTables (internal to compensate/):
// byte permutations look up 64 bytes at a time.
#pragma once

#include <cstdint>

namespace sd {

// True where the processor has the instructions the kernel needs.
bool HaveChannelTablesKernel();

// MapThroughChannelTables, with the same bytes; only where
// HaveChannelTablesKernel() holds.
void MapThroughChannelTablesVector(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out);

}  // namespace sd
