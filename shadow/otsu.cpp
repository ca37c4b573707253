#include "shadow/otsu.h"

#include <cmath>

#include "core/error.h"

namespace sd {
namespace {

// The precision in which every term is formed (64-bit significand on x86-64).
using Extended = long double;

// Added to a class weight used as a divisor; a double constant on purpose.
constexpr Extended kEpsilon = 1e-18;

// Rounds an extended-precision value to the 32-bit float it is stored in.
float ToFloat(Extended value) { return static_cast<float>(value); }

struct Shares {
  std::array<float, 256> p;           // share of each level
  std::array<float, 256> cumulative;  // weight of the lower class of each split
};

template <typename Counts>
Shares ComputeShares(const Counts& histogram, std::int64_t total) {
  if (total <= 0) throw Error("Otsu threshold of a histogram without samples");
  Shares shares;
  for (int i = 0; i < 256; ++i) shares.p[i] = ToFloat(Extended(histogram[i]) / Extended(total));
  shares.cumulative[0] = shares.p[0];
  for (int i = 1; i < 256; ++i) shares.cumulative[i] = ToFloat(Extended(shares.cumulative[i - 1]) + shares.p[i]);
  return shares;
}

struct BestSplit {
  int level;
  float withinVariance;
};

// The levels a class sum runs over, in increasing order: all 256, or (the
// fast way) only the occupied ones. An empty level adds p = 0 times a finite
// factor, +0, to a sum that is never -0, so leaving it out changes no bit
// (a region's histogram often occupies few levels).
struct Levels {
  std::array<std::uint8_t, 256> level;
  int count = 0;
};

Levels AllLevels() {
  Levels levels;
  for (int i = 0; i < 256; ++i) levels.level[levels.count++] = static_cast<std::uint8_t>(i);
  return levels;
}

Levels OccupiedLevels(const Shares& shares) {
  Levels levels;
  for (int i = 0; i < 256; ++i)
    if (shares.p[i] != 0) levels.level[levels.count++] = static_cast<std::uint8_t>(i);
  return levels;
}

// Calls f(j) for the levels of `levels` within first..last.
template <typename F>
void ForEachLevel(const Levels& levels, int first, int last, F f) {
  for (int k = 0; k < levels.count; ++k) {
    const int j = levels.level[k];
    if (j > last) break;
    if (j >= first) f(j);
  }
}

// Mean level of the levels first..last, each weighted by p / weight.
float ClassMean(const Shares& shares, const Levels& levels, int first, int last, Extended weight) {
  float mean = 0;
  ForEachLevel(levels, first, last, [&](int j) { mean = ToFloat(mean + shares.p[j] / weight * j); });
  return mean;
}

// Variance of the levels first..last around `mean`, weighted as ClassMean.
float ClassVariance(const Shares& shares, const Levels& levels, int first, int last, float mean, Extended weight) {
  float variance = 0;
  ForEachLevel(levels, first, last, [&](int j) {
    const Extended deviation = Extended(j) - mean;
    variance = ToFloat(variance + deviation * deviation * shares.p[j] / weight);
  });
  return variance;
}

// The split with the smallest within-class variance, the first of equals.
// With `occupiedOnly`, the splits after an empty level t > 0 are skipped:
// p[t] = 0 leaves the cumulative weight, both class weights, the levels of
// both classes and so every sum as they were for t - 1, so W[t] = W[t - 1]
// to the bit, which never beats the best so far strictly.
BestSplit FindBestSplit(const Shares& shares, const Levels& levels, bool occupiedOnly) {
  BestSplit best{0, ToFloat(Extended(3.4) * std::pow(10.0, 38.0))};
  for (int t = 0; t < 256; ++t) {
    if (occupiedOnly && t > 0 && shares.p[t] == 0) continue;
    const float lower = shares.cumulative[t];
    const Extended lowerWeight = Extended(lower) + kEpsilon;
    const Extended upperWeight = (Extended(1.0) - lower) + kEpsilon;
    const float lowerMean = ClassMean(shares, levels, 0, t, lowerWeight);
    const float upperMean = ClassMean(shares, levels, t + 1, 255, upperWeight);
    const float lowerVariance = ClassVariance(shares, levels, 0, t, lowerMean, lowerWeight);
    const float upperVariance = ClassVariance(shares, levels, t + 1, 255, upperMean, upperWeight);
    const float within = ToFloat((Extended(1.0) - lower) * upperVariance + Extended(lowerVariance) * lower);
    if (within < best.withinVariance) best = {t, within};
  }
  return best;
}

float Separability(const Shares& shares, const Levels& levels, float best) {
  float mean = 0;
  ForEachLevel(levels, 0, 255, [&](int i) { mean = ToFloat(mean + Extended(i) * shares.p[i]); });
  float variance = 0;
  ForEachLevel(levels, 0, 255, [&](int i) {
    const Extended deviation = Extended(i) - mean;
    variance = ToFloat(variance + deviation * deviation * shares.p[i]);
  });
  if (variance == 0) return 0;  // one occupied bin: nothing to separate
  const float difference = ToFloat(Extended(variance) - best);
  return ToFloat(Extended(difference) / variance);
}

}  // namespace

int OtsuThreshold(const Histogram& histogram, std::int32_t total) {
  return FindBestSplit(ComputeShares(histogram, total), AllLevels(), false).level;
}

float OtsuSeparability(const Histogram& histogram, std::int32_t total) {
  const Shares shares = ComputeShares(histogram, total);
  const Levels levels = AllLevels();
  return Separability(shares, levels, FindBestSplit(shares, levels, false).withinVariance);
}

namespace {

OtsuSplit SplitOfShares(const Shares& shares) {
  const Levels levels = OccupiedLevels(shares);
  const BestSplit best = FindBestSplit(shares, levels, true);
  return {best.level, Separability(shares, levels, best.withinVariance)};
}

}  // namespace

OtsuSplit FastOtsu(const Histogram& histogram, std::int32_t total) {
  return SplitOfShares(ComputeShares(histogram, total));
}

OtsuSplit FastOtsu(const WideHistogram& histogram, std::int64_t total) {
  return SplitOfShares(ComputeShares(histogram, total));
}

}  // namespace sd
