/*
 * Resolves a requested thread count, treating negatives like 0.
 */
#include "ratio/analysis_options.h"

#include <thread>

namespace sd {

int ThreadCount(int threads) {
  if (threads > 0) return threads;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 when the core count is unknown.
  return cores > 0 ? static_cast<int>(cores) : 1;
}

}  // namespace sd
