/*
 * Turns a thread setting into a real count and maps detection methods to and from their names;
 * MethodNamed searches through MethodName, so both directions share one spelling.
 */
#include "core/analysis_options.h"

#include "core/machine.h"

namespace sd {

int ThreadCount(int threads) { return threads > 0 ? threads : UsableCores(); }

}  // namespace sd

namespace sd {

std::string_view MethodName(DetectionMethod method) {
  return method == DetectionMethod::kRobust ? "robust" : "specified";
}

std::optional<DetectionMethod> MethodNamed(std::string_view name) {
  for (const DetectionMethod method : {DetectionMethod::kHueRatio, DetectionMethod::kRobust})
    if (MethodName(method) == name) return method;
  return std::nullopt;
}

}  // namespace sd
