/*
 * Multiplies sysconf's page count by its page size in 64 bits; a failed query (-1) gives 0.
 */
#include "picture/machine_memory.h"

#include <unistd.h>

namespace sd {

std::int64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::int64_t>(pages) * pageSize;
}

}  // namespace sd
