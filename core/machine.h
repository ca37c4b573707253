// What the machine has to give: its physical memory, for the budgets of the
// front ends, and the cores this process may run on, for the threads.
#pragma once

#include <cstdint>

namespace sd {

// The machine's physical memory in bytes (0 when unknown), or the memory
// limit of the process's control group (a container's) when that is less.
std::int64_t PhysicalMemoryBytes();

// The memory the system can give without swapping now (MemAvailable), in
// bytes; 0 when unknown.
std::int64_t AvailableMemoryBytes();

// The cores this process may run on, at least 1: those of its CPU affinity,
// not all the machine's. Under taskset, a container's cpuset or a cluster
// job's share of a large node, a thread per core of the machine would crowd
// the few cores given.
int UsableCores();

}  // namespace sd
