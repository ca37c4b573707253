/*
 * Resolves a requested thread count: positive values stand, others become UsableCores().
 */
#include "ratio/analysis_options.h"

#include "picture/machine_memory.h"

namespace sd {

int ThreadCount(int threads) { return threads > 0 ? threads : UsableCores(); }

}  // namespace sd
