// How the analysis (RatioImage, DetectShadows) is run. Every choice gives the
// same bytes; they differ only in time and memory.
#pragma once

namespace sd {

struct AnalysisOptions {
  // Worker threads; 0 = one per core. Each row's result is the same for any
  // count.
  int threads = 0;
  // True: the straightforward single-threaded computation, kept as the
  // reference the fast path is checked against.
  bool reference = false;
};

// The number of threads `threads` stands for (0 = the cores this process may
// run on, as its CPU affinity says), at least 1.
int ThreadCount(int threads);

}  // namespace sd
