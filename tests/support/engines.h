// The engines the equality tests run: every one this processor runs.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_options.h"
#include "core/engine.h"

namespace sd::test {

// Every engine this processor runs but the straightforward one, whose
// results the others must give.
inline std::vector<Engine> FastEngines() {
  std::vector<Engine> engines;
  for (const Engine engine : RunnableEngines())
    if (engine != Engine::kStraightforward) engines.push_back(engine);
  return engines;
}

// The options of an engine on `threads` threads.
inline AnalysisOptions On(Engine engine, int threads) { return {.threads = threads, .engine = engine}; }

// "avx512, 3 threads", for a test's trace.
inline std::string Trace(Engine engine, int threads) {
  return std::string(EngineName(engine)) + ", " + std::to_string(threads) + " threads";
}

}  // namespace sd::test
