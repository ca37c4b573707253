#include "core/analysis_options.h"

#include "core/machine.h"

namespace sd {

int ThreadCount(int threads) { return threads > 0 ? threads : UsableCores(); }

}  // namespace sd
