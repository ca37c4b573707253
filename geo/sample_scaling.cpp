/*
 * Turns wide samples into bytes and finds the range for that without sorting or holding the
 * samples. The counter is fed in rounds: Add for every sample, then NextPass, repeated while it
 * returns true, and AutoRange last. Small integers go to one direct table; other samples become
 * 64-bit keys, whose leading bits are settled 16 a round for the low and the high point side by
 * side.
 */
#include "geo/sample_scaling.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace sd::geo {
namespace {

constexpr int kOffset = 32768;
constexpr int kTableSize = kOffset + 65536;
constexpr int kDigitBits = 16;

// A key of each sample whose unsigned order is the samples' order.
std::uint64_t OrderKey(double v) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  // A negative double's bits grow with its magnitude, so flipping them all reverses that order;
  // setting the sign bit of the others puts them above every negative. -0.0 gets the key just
  // below that of 0.0.
  return (bits & kSign) ? ~bits : bits | kSign;
}

double SampleOf(std::uint64_t key) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  return std::bit_cast<double>((key & kSign) ? key & ~kSign : ~key);
}

}  // namespace

std::uint8_t ScaleSample(double v, const SampleRange& range) {
  if (!(range.high > range.low)) return v <= range.low ? 0 : 255;
  // With a range of 0 to 1000, sample 500 gives 127.5 + 0.5, so 128.
  const double level = std::floor((v - range.low) * 255 / (range.high - range.low) + 0.5);
  // An infinite sample or end of the range can leave the arithmetic NaN:
  // the byte is then the map's limit.
  if (std::isnan(level)) return v <= range.low ? 0 : v >= range.high || std::isfinite(range.high) ? 255 : 128;
  return static_cast<std::uint8_t>(std::clamp(level, 0.0, 255.0));
}

SampleCounter::SampleCounter(bool smallIntegers) : smallIntegers_(smallIntegers) {
  if (smallIntegers_) {
    counts_.assign(kTableSize, 0);
  } else {
    points_.resize(2);
    for (Point& point : points_) point.counts.assign(std::size_t{1} << kDigitBits, 0);
  }
}

void SampleCounter::Add(double v) {
  if (first_) ++total_;
  if (smallIntegers_) {
    ++counts_[static_cast<std::size_t>(static_cast<int>(v) + kOffset)];
    return;
  }
  const std::uint64_t key = OrderKey(v);
  for (Point& point : points_) {
    // Only samples sharing the settled leading bits are candidates; the test for known > 0 avoids
    // a shift by 64, which is undefined.
    if (point.found || (point.known > 0 && (key >> (64 - point.known)) != (point.prefix >> (64 - point.known))))
      continue;
    ++point.counts[(key >> (64 - point.known - kDigitBits)) & ((std::uint64_t{1} << kDigitBits) - 1)];
    point.lowest = std::min(point.lowest, key);
    point.highest = std::max(point.highest, key);
  }
}

// After a pass: the point's next 16 bits, from the counts of its
// candidates; found once they are all one sample, or every bit is known.
void SampleCounter::Narrow(Point& point) {
  if (point.found) return;
  if (point.lowest == point.highest) {
    point.prefix = point.lowest;
    point.found = true;
    return;
  }
  std::uint64_t before = 0;
  // The rank is below the number of candidates, so the walk ends inside the table: counts 3 and 5
  // with rank 4 stop at digit 1, leaving rank 1 among its 5 samples.
  std::uint64_t digit = 0;
  while (before + point.counts[digit] <= point.rank) before += point.counts[digit++];
  point.rank -= before;
  point.prefix |= digit << (64 - point.known - kDigitBits);
  point.known += kDigitBits;
  point.found = point.known == 64;
  std::fill(point.counts.begin(), point.counts.end(), 0);
  point.lowest = ~std::uint64_t{0};
  point.highest = 0;
}

bool SampleCounter::NextPass() {
  if (first_ && !smallIntegers_ && total_ > 0) {
    // 5001 samples give k = 5 and ranks 5 and 4995, counted from 0.
    const std::uint64_t k = (total_ - 1) / 1000;
    points_[0].rank = k;
    points_[1].rank = total_ - 1 - k;
  }
  first_ = false;
  if (smallIntegers_ || total_ == 0) return false;
  for (Point& point : points_) Narrow(point);
  return std::any_of(points_.begin(), points_.end(), [](const Point& point) { return !point.found; });
}

SampleRange SampleCounter::AutoRange() {
  if (total_ == 0) return {};
  const std::uint64_t k = (total_ - 1) / 1000;
  const std::uint64_t lowRank = k, highRank = total_ - 1 - k;
  if (!smallIntegers_) return {SampleOf(points_[0].prefix), SampleOf(points_[1].prefix)};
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
