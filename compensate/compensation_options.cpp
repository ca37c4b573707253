/*
 * Checks the compensation's options one after another and throws at the first outside its range,
 * naming the range and the value.
 */
#include "compensate/compensation_options.h"

#include <string>

#include "core/error.h"

namespace sd {
namespace {

void RequireRange(const char* name, double value, double low, double high) {
  // Testing for inside rather than outside also refuses NaN, which fails both comparisons.
  if (value >= low && value <= high) return;
  auto text = [](double v) {
    std::string s = std::to_string(v);
    // std::to_string writes six decimals: 1.500000 becomes 1.5, and 4096.000000 becomes 4096. and
    // then 4096.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  throw Error(std::string("Compensation: ") + name + " must lie in " + text(low) + ".." + text(high) + ", not " +
              text(value));
}

}  // namespace

void CheckCompensationOptions(const CompensationOptions& options) {
  RequireRange("the ring gap", options.ringGap, 0, 31);
  RequireRange("the ring width", options.ringWidth, 1, 32);
  RequireRange("the transition", options.transition, 0, 32);
  RequireRange("the smallest ring", options.minRingPixels, 1, 1 << 30);
  RequireRange("the far ring width", options.farRingWidth, 1, 4096);
  RequireRange("the largest gain", options.maxGain, 1, 64);
  RequireRange("the thread count", options.threads, 0, 1024);
}

}  // namespace sd
