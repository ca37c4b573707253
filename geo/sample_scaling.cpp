/*
 * Brings wide samples to bytes: samples pass through SampleCounter::Add, AutoRange picks two of
 * them by rank, and ScaleSample maps values with that range. The counter keeps either a table of
 * counts or the samples themselves, as chosen at construction, and both take the same ranks.
 */
#include "geo/sample_scaling.h"

#include <algorithm>
#include <cmath>

namespace sd::geo {
namespace {

constexpr int kOffset = 32768;
constexpr int kTableSize = kOffset + 65536;

}  // namespace

std::uint8_t ScaleSample(double v, const SampleRange& range) {
  if (!(range.high > range.low)) return v <= range.low ? 0 : 255;
  const double level = std::floor((v - range.low) * 255 / (range.high - range.low) + 0.5);
  // Clamped while still a double, because converting an out-of-range double to a byte is
  // undefined. With range 100..300, v = 200 gives floor(127.5 + 0.5) = 128, and v = 400 gives 383,
  // clamped to 255.
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

SampleCounter::SampleCounter(bool smallIntegers) : smallIntegers_(smallIntegers) {
  if (smallIntegers_) counts_.assign(kTableSize, 0);
}

void SampleCounter::Add(double v) {
  ++total_;
  if (smallIntegers_) {
    ++counts_[static_cast<std::size_t>(static_cast<int>(v) + kOffset)];
  } else {
    samples_.push_back(v);
  }
}

SampleRange SampleCounter::AutoRange() {
  if (total_ == 0) return {};
  // 5000 samples give k = 4, so ranks 4 and 4995; up to 1000 samples give k = 0, the plain minimum
  // and maximum.
  const std::uint64_t k = (total_ - 1) / 1000;
  const std::uint64_t lowRank = k, highRank = total_ - 1 - k;
  if (!smallIntegers_) {
    std::nth_element(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(lowRank), samples_.end());
    // Copied out now, as the next nth_element may move it.
    const double low = samples_[lowRank];
    std::nth_element(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(highRank), samples_.end());
    return {low, samples_[highRank]};
  }
  // The value whose running count first passes `rank`.
  const auto valueAt = [&](std::uint64_t rank) {
    std::uint64_t seen = 0;
    for (int i = 0; i < kTableSize; ++i) {
      seen += counts_[i];
      if (seen > rank) return static_cast<double>(i - kOffset);
    }
    return static_cast<double>(kTableSize - 1 - kOffset);
  };
  return {valueAt(lowRank), valueAt(highRank)};
}

}  // namespace sd::geo
