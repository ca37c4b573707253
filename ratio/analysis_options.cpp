#include "ratio/analysis_options.h"

#include <sched.h>

#include <thread>

namespace sd {

int ThreadCount(int threads) {
  if (threads > 0) return threads;
  // The cores this process may run on, not all the machine's: under taskset,
  // a cgroup's cpuset or a cluster job's share of a large node, one thread
  // per core of the machine would crowd the few cores given.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace sd
