// How the analysis (RatioImage, DetectShadows) is run. The method decides
// what is found; every other choice gives the same bytes and differs only
// in time and memory.
#pragma once

#include <optional>
#include <string_view>

#include "core/engine.h"
#include "core/progress.h"

namespace sd {

// The detection methods: the hue-to-intensity ratio and its region stages
// (the default), and the robust detection of shadow/robust_shadow.h.
enum class DetectionMethod { kHueRatio, kRobust };

// "specified", "robust": the names the front ends take.
std::string_view MethodName(DetectionMethod method);
std::optional<DetectionMethod> MethodNamed(std::string_view name);

struct AnalysisOptions {
  // Worker threads; 0 = one per core. Each row's result is the same for any
  // count. The straightforward engine runs on one.
  int threads = 0;
  // The code that computes (see core/engine.h).
  Engine engine = RunEngine();
  DetectionMethod method = DetectionMethod::kHueRatio;
  // The size of a pixel on the ground in metres, 0 when not known: the
  // robust detection sizes its windows by it.
  double pixelMetres = 0;
  // Told each pass of a whole-picture run as it starts (0) and ends (1), if
  // given; it may throw to stop the run between two passes.
  Progress progress = nullptr;
};

// The number of threads `threads` stands for (0 = the cores this process may
// run on, as its CPU affinity says), at least 1.
int ThreadCount(int threads);

}  // namespace sd
