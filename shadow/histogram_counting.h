// Counting byte values into a histogram quickly (internal to shadow/).
#pragma once

#include <array>
#include <cstdint>

#include "shadow/otsu.h"

namespace sd {

// Four partial histograms that take turns, so that a stretch of equal values
// (the smoothed ratio image is full of them) does not wait on its own
// previous increment of the same counter.
class InterleavedHistogram {
 public:
  void Add(const std::uint8_t* values, int count) {
    int i = 0;
    for (; i + 4 <= count; i += 4) {
      ++parts_[0][values[i]];
      ++parts_[1][values[i + 1]];
      ++parts_[2][values[i + 2]];
      ++parts_[3][values[i + 3]];
    }
    for (; i < count; ++i) ++parts_[0][values[i]];
  }
  // Adds the counts so far to `histogram`.
  void AddTo(Histogram& histogram) const {
    for (const Histogram& part : parts_)
      for (int level = 0; level < 256; ++level) histogram[level] += part[level];
  }

 private:
  std::array<Histogram, 4> parts_{};
};

}  // namespace sd
