#include "compensate/linear_correction.h"

#include <algorithm>
#include <cmath>

namespace sd {
namespace {

struct MeanAndSpread {
  double mean;
  double spread;
};

MeanAndSpread Measure(const ChannelSums& sums, int c) {
  const auto n = static_cast<__int128>(sums.count);
  // n * squares - sum^2 is n^2 times the variance, exact in integers (and
  // never negative), so the spread does not suffer the cancellation of
  // squares / n - mean^2.
  const __int128 scaledVariance = n * sums.squares[c] - static_cast<__int128>(sums.sum[c]) * sums.sum[c];
  const double count = static_cast<double>(sums.count);
  return {static_cast<double>(sums.sum[c]) / count, std::sqrt(static_cast<double>(scaledVariance)) / count};
}

}  // namespace

LinearCorrection MatchMeanAndSpread(const ChannelSums& shadow, const ChannelSums& surround, double maxGain) {
  LinearCorrection correction;
  for (int c = 0; c < 3; ++c) {
    const MeanAndSpread dark = Measure(shadow, c);
    const MeanAndSpread lit = Measure(surround, c);
    const double gain = dark.spread > 0 ? std::min(lit.spread / dark.spread, maxGain) : 1.0;
    correction.gain[c] = gain;
    correction.offset[c] = lit.mean - gain * dark.mean;
  }
  return correction;
}

}  // namespace sd
