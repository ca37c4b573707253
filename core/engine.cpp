/*
 * Settles once which engine computes, and converts engines to and from their names. RunEngine and
 * EngineChoiceProblem read the same stored choice, so the reported problem belongs to the engine
 * in use. An SD_ENGINE request that cannot be met falls back to the widest runnable engine and
 * leaves a message.
 */
#include "core/engine.h"

#include <array>
#include <cstdlib>

#include "core/processor.h"

namespace sd {
namespace {

// The order matters: Widest keeps the last runnable entry, and RunnableEngines returns them in
// this sequence.
constexpr std::array kEngines = {Engine::kStraightforward, Engine::kPortable, Engine::kAvx2, Engine::kAvx512};

struct Choice {
  Engine engine;
  std::string problem;
};

Engine Widest() {
  Engine widest = Engine::kPortable;
  for (const Engine engine : kEngines)
    if (ProcessorRuns(engine)) widest = engine;
  return widest;
}

Choice ChooseFromEnvironment() {
  const char* asked = std::getenv("SD_ENGINE");
  // An empty SD_ENGINE counts as unset.
  if (!asked || !*asked) return {Widest(), ""};
  const std::optional<Engine> named = EngineNamed(asked);
  if (!named) {
    return {Widest(), std::string("SD_ENGINE=") + asked +
                          ": not an engine (straightforward, portable, avx2 or avx512)"};
  }
  if (!ProcessorRuns(*named)) {
    // ProcessorRuns refuses none but the two AVX engines, so two names suffice.
    return {Widest(), std::string("SD_ENGINE=") + asked + ": this processor lacks " +
                          (*named == Engine::kAvx2 ? "AVX2" : "AVX-512")};
  }
  return {*named, ""};
}

const Choice& RunChoice() {
  // Initialised on the first call, even with several threads calling; later changes to the
  // environment have no effect.
  static const Choice choice = ChooseFromEnvironment();
  return choice;
}

}  // namespace

std::string_view EngineName(Engine engine) {
  switch (engine) {
    case Engine::kStraightforward:
      return "straightforward";
    case Engine::kPortable:
      return "portable";
    case Engine::kAvx2:
      return "avx2";
    case Engine::kAvx512:
      return "avx512";
  }
  return "portable";
}

std::optional<Engine> EngineNamed(std::string_view name) {
  for (const Engine engine : kEngines)
    if (EngineName(engine) == name) return engine;
  return std::nullopt;
}

bool ProcessorRuns(Engine engine) {
  switch (engine) {
    case Engine::kStraightforward:
    case Engine::kPortable:
      return true;
    case Engine::kAvx2:
      return ProcessorHas(ProcessorFeature::kAvx2);
    case Engine::kAvx512:
      // This engine also uses the AVX2 kernels (see UsesAvx2), so both features are required.
      return ProcessorHas(ProcessorFeature::kAvx2) && ProcessorHas(ProcessorFeature::kAvx512);
  }
  return false;
}

std::vector<Engine> RunnableEngines() {
  std::vector<Engine> engines;
  for (const Engine engine : kEngines)
    if (ProcessorRuns(engine)) engines.push_back(engine);
  return engines;
}

Engine RunEngine() { return RunChoice().engine; }

std::string EngineChoiceProblem() { return RunChoice().problem; }

}  // namespace sd
