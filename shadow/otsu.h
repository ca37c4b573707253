// Otsu's criterion on a 256-bin histogram of 8-bit values: the split of the
// levels into a lower class 0..t and an upper class t+1..255 with the smallest
// within-class variance, and how well that split separates the classes.
//
// The arithmetic is fixed to the bit: every running sum and array entry is a
// 32-bit float rounded after each addition, each term is formed in extended
// precision from those floats and double constants, and an empty class weighs
// 1e-18 instead of dividing by zero.
#pragma once

#include <array>
#include <cstdint>

namespace sd {

// Bin i holds the number of samples of value i.
using Histogram = std::array<std::int32_t, 256>;

// The last level (0..255) of the lower class of the best split; ties go to the
// lowest level. `total` is the sum of the counts and must be positive, else
// sd::Error is thrown. All samples in one bin give 0; samples in exactly two
// bins a < b give a.
int OtsuThreshold(const Histogram& histogram, std::int32_t total);

// (total variance - smallest within-class variance) / total variance, a 32-bit
// float of at most 1: 1 for two perfectly separated classes, smaller the more
// they overlap. A histogram with every sample in one bin has no variance to
// split and gives 0. `total` as for OtsuThreshold.
float OtsuSeparability(const Histogram& histogram, std::int32_t total);

// Both of the above at once, computed over the occupied levels only: the
// same two results, bit for bit, in a fraction of the time when few levels
// are occupied. `total` as for OtsuThreshold.
struct OtsuSplit {
  int threshold;
  float separability;
};
OtsuSplit FastOtsu(const Histogram& histogram, std::int32_t total);

// The same over counts of a picture or region too large for 32-bit bins
// (the shares are formed from the exact counts in extended precision, as
// from 32-bit ones).
using WideHistogram = std::array<std::int64_t, 256>;
OtsuSplit FastOtsu(const WideHistogram& histogram, std::int64_t total);

}  // namespace sd
