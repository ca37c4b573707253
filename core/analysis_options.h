// How the analysis (RatioImage, DetectShadows) is run. Every choice gives the
// same bytes; they differ only in time and memory.
#pragma once

#include "core/engine.h"

namespace sd {

struct AnalysisOptions {
  // Worker threads; 0 = one per core. Each row's result is the same for any
  // count. The straightforward engine runs on one.
  int threads = 0;
  // The code that computes (see core/engine.h).
  Engine engine = RunEngine();
};

// The number of threads `threads` stands for (0 = the cores this process may
// run on, as its CPU affinity says), at least 1.
int ThreadCount(int threads);

}  // namespace sd
