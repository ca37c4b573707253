// What the machine has to give: its physical memory, for the budgets of the
// front ends, and the cores this process may run on, for the threads.
#pragma once

#include <cstdint>

namespace sd {

// The machine's physical memory in bytes (0 when unknown).
std::int64_t PhysicalMemoryBytes();

// The cores this process may run on, at least 1: those of its CPU affinity,
// not all the machine's. Under taskset, a container's cpuset or a cluster
// job's share of a large node, a thread per core of the machine would crowd
// the few cores given.
int UsableCores();

}  // namespace sd
