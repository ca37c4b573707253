// The engine: which code computes the analysis. Every engine gives the same
// bytes; they differ in speed alone.
//
//   straightforward  the algorithm as written, one pixel after another on one
//                    thread: the oracle every other engine is tested against
//   portable         the fast computation in plain C++ and the instructions
//                    every processor of the architecture has (SSE2 on x86-64)
//   avx2             the portable engine with the kernels for AVX2
//   avx512           the same with the kernels for AVX-512 (F, DQ, BW, VL;
//                    those that also need VBMI only where the processor has it)
//
// A run takes one engine for all its work: by default the widest this
// processor runs; the environment variable SD_ENGINE names another (for
// tests and benchmarks, and to compare engines on one machine).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sd {

enum class Engine { kStraightforward, kPortable, kAvx2, kAvx512 };

// "straightforward", "portable", "avx2", "avx512".
std::string_view EngineName(Engine engine);
// The engine of that name, nullopt for any other text.
std::optional<Engine> EngineNamed(std::string_view name);

// Whether this processor runs the engine's instructions.
bool ProcessorRuns(Engine engine);
// Every engine this processor runs, straightforward first.
std::vector<Engine> RunnableEngines();

// The engine of this run: SD_ENGINE's, or the widest the processor runs
// (also when SD_ENGINE names none or one the processor cannot run, which
// EngineChoiceProblem tells). Read once.
Engine RunEngine();
// Why SD_ENGINE cannot be followed ("SD_ENGINE=avx512: this processor lacks
// AVX-512"), empty when it is unset or can.
std::string EngineChoiceProblem();

// Whether an engine uses the kernels of these instructions.
inline bool UsesAvx2(Engine engine) { return engine == Engine::kAvx2 || engine == Engine::kAvx512; }
inline bool UsesAvx512(Engine engine) { return engine == Engine::kAvx512; }

}  // namespace sd
