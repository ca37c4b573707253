// Linear-correlation correction: the per-channel linear map that gives a
// set of shadow pixels the mean and the spread of their lit surround.
#pragma once

#include <array>
#include <cstdint>

namespace sd {

// Count, sums and sums of squares of the blue, green and red bytes of a set
// of pixels. Whole numbers, so sums made in any order or split among threads
// are the same.
struct ChannelSums {
  std::int64_t count = 0;
  std::array<std::int64_t, 3> sum{};
  std::array<std::int64_t, 3> squares{};

  void Add(const std::uint8_t* bgr) {
    ++count;
    for (int c = 0; c < 3; ++c) {
      sum[c] += bgr[c];
      squares[c] += bgr[c] * bgr[c];
    }
  }
  void Add(const ChannelSums& other) {
    count += other.count;
    for (int c = 0; c < 3; ++c) {
      sum[c] += other.sum[c];
      squares[c] += other.squares[c];
    }
  }
};

// out = gain * in + offset, per channel (blue, green, red).
struct LinearCorrection {
  std::array<double, 3> gain{1, 1, 1};
  std::array<double, 3> offset{0, 0, 0};
};

// The map that takes the mean and standard deviation of `shadow` to those of
// `surround`, channel by channel: gain = sd_surround / sd_shadow (1 when the
// shadow is flat, at most `maxGain`), offset = mean_surround - gain *
// mean_shadow. Both sets must hold at least one pixel.
LinearCorrection MatchMeanAndSpread(const ChannelSums& shadow, const ChannelSums& surround, double maxGain);

}  // namespace sd
