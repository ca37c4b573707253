// What the machine has to give: its physical memory, for the budgets of the
// front ends.
#pragma once

#include <cstdint>

namespace sd {

// The machine's physical memory in bytes (0 when unknown).
std::int64_t PhysicalMemoryBytes();

}  // namespace sd
