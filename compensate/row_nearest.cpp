#include "compensate/row_nearest.h"

#include <algorithm>
#include <bit>

#include "compensate/region_correction.h"
#include "compensate/small_vectors.h"

namespace sd {

void NearestRunInRow(std::span<const LabelledRun> runs, int width, int cap, std::uint16_t* key,
                     std::int32_t* label) {
  Fill<Keys>(key, width, static_cast<std::uint16_t>((cap + 1) << 8));
  const auto take = [&](int first, int last, int distanceAtFirst, int step, std::int32_t region) {
    for (int x = first, d = distanceAtFirst; x <= last; ++x, d += step) {
      key[x] = static_cast<std::uint16_t>(d << 8);
      label[x] = region;
    }
  };
  int previousLast = -1;  // the last pixel of the run before, if any
  std::int32_t previousLabel = 0;
  for (const LabelledRun& run : runs) {
    if (previousLabel) {
      // A gap pixel belongs to the nearer run, to the left one on a tie.
      const int split = (previousLast + run.first) / 2;  // the last pixel of the left run's share
      take(previousLast + 1, std::min(split, previousLast + cap), 1, 1, previousLabel);
      const int first = std::max(split + 1, run.first - cap);
      take(first, run.first - 1, run.first - first, -1, run.label);
    } else {
      const int first = std::max(0, run.first - cap);
      take(first, run.first - 1, run.first - first, -1, run.label);
    }
    std::fill(key + run.first, key + run.last + 1, std::uint16_t{0});
    Fill<Labels>(label + run.first, run.last - run.first + 1, run.label);
    previousLast = run.last;
    previousLabel = run.label;
  }
  if (previousLabel) take(previousLast + 1, std::min(width - 1, previousLast + cap), 1, 1, previousLabel);
}

void LitWithinRowReach(const std::uint8_t* marks, int width, int reach, std::uint8_t* padded, std::uint8_t* out) {
  std::fill_n(padded, reach, std::uint8_t{0});
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const UnsignedBytes code = Load<UnsignedBytes>(marks + x);
    Store(padded + reach + x, ((code == std::uint8_t{kNotCandidate}) | (code == std::uint8_t{kRejected})) & 1);
  }
  for (; x < width; ++x) padded[reach + x] = IsLitMark(marks[x]);
  std::fill_n(padded + reach + width, 3 * reach + 32, std::uint8_t{0});
  // padded[i] becomes the OR of the window i .. i + span - 1, the span
  // doubling each round (ascending, so each load still sees the round
  // before); two such windows then cover the 2 * reach + 1 pixels.
  const int window = 2 * reach + 1;
  const int span = std::bit_floor(static_cast<unsigned>(window));
  const int length = width + 2 * reach;
  for (int step = 1; step < span; step *= 2) {
    for (int i = 0; i < length; i += 16) Store(padded + i, Load<Bytes>(padded + i) | Load<Bytes>(padded + i + step));
  }
  const int second = window - span;
  for (x = 0; x + 16 <= width; x += 16) Store(out + x, Load<Bytes>(padded + x) | Load<Bytes>(padded + x + second));
  for (; x < width; ++x) out[x] = padded[x] | padded[x + second];
}

}  // namespace sd
