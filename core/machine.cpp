/*
 * Asks Linux for memory sizes and usable cores, falling back to 0 for unknown memory and to 1 for
 * unknown cores. Both memory figures use NumberIn to parse small system text files.
 */
#include "core/machine.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace sd {

namespace {

// The number in a file of the system (its first word, with `unit` bytes),
// 0 when it cannot be read or is not a number ("max").
std::int64_t NumberIn(const char* path, const std::string& key = "", std::int64_t unit = 1) {
  std::ifstream file(path);
  std::string word;
  if (key.empty()) {
    file >> word;
  } else {
    for (std::string line; std::getline(file, line);) {
      if (line.rfind(key, 0) != 0) continue;
      // Extraction skips the padding and stops before the unit: "MemAvailable:   2048 kB" yields
      // 2048, times 1024 is 2097152 bytes.
      std::istringstream(line.substr(key.size())) >> word;
      break;
    }
  }
  // Digits only, and at most 18, so stoll cannot throw.
  if (word.empty() || word.find_first_not_of("0123456789") != std::string::npos || word.size() > 18) return 0;
  return std::stoll(word) * unit;
}

}  // namespace

std::int64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  const std::int64_t physical = static_cast<std::int64_t>(pages) * pageSize;
  const std::int64_t limit = NumberIn("/sys/fs/cgroup/memory.max");
  // A limit of 0 means none was read, so it must not win the minimum.
  return limit > 0 ? std::min(physical, limit) : physical;
}

std::int64_t AvailableMemoryBytes() { return NumberIn("/proc/meminfo", "MemAvailable:", 1024); }

int UsableCores() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) return CPU_COUNT(&allowed);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace sd
