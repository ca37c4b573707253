// What both computations of Compensate share (internal to compensate/): the
// classes of the mark codes, the per-region sums, the corrections made from
// them, and the correction of one pixel.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compensate/compensation_options.h"
#include "compensate/linear_correction.h"
#include "concomp/labelled_runs.h"
#include "core/bitmap.h"
#include "core/parallel_rows.h"
#include "core/plane.h"
#include "shadow/shadow_detect.h"

namespace sd {

inline constexpr std::uint8_t kDetailShadow = 255;
inline constexpr std::uint8_t kDetailRing = 128;
inline constexpr std::uint8_t kDetailBackground = 0;

inline bool IsLitMark(std::uint8_t mark) { return mark == kNotCandidate || mark == kRejected; }

// 1 where `marks` holds a code for which `is` holds, else 0.
template <typename Predicate>
BytePlane SelectMarks(const BytePlane& marks, Predicate is, int threads) {
  BytePlane selected = BytePlane::Unfilled(marks.Width(), marks.Height());
  ForEachRowBand(marks.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = marks.Row(y);
      std::uint8_t* out = selected.Row(y);
      for (int x = 0; x < marks.Width(); ++x) out[x] = is(in[x]);
    }
  });
  return selected;
}

// Per region, indexed by label: its pixels that are corrected in full, and
// its measured ring. Whole numbers, so partial sums merge into the same
// totals in any order.
struct RegionSums {
  std::vector<ChannelSums> interior;
  std::vector<ChannelSums> ring;

  explicit RegionSums(int regionCount) : interior(regionCount + 1), ring(regionCount + 1) {}
  void Add(const RegionSums& other) {
    for (std::size_t r = 1; r < interior.size(); ++r) {
      interior[r].Add(other.interior[r]);
      ring[r].Add(other.ring[r]);
    }
  }
};

// `value` limited to low..high, for finite values as std::clamp, but with
// the processor's max and min instructions: corrected pixels fall beyond
// the limits too irregularly for the branches the compiler would make.
inline double Limit(double value, double low, double high) {
  // max(a, b) gives a > b ? a : b, min(a, b) a < b ? a : b.
  return _mm_cvtsd_f64(_mm_min_sd(_mm_max_sd(_mm_set_sd(value), _mm_set_sd(low)), _mm_set_sd(high)));
}

// A region's correction, with the brightness (the sum of the three channel
// means) of its shadow and of its surround, between which the transition
// places a pixel.
struct RegionCorrection {
  LinearCorrection map;
  double darkLevel = 0;
  double litLevel = 0;

  // How far `bgr` is into the shadow, from its brightness: 0 at the
  // surround's level or above, 1 at the shadow's level or below; `unordered`
  // when the shadow is not darker than its surround.
  double ShadowFraction(const std::uint8_t* bgr, double unordered) const {
    if (litLevel <= darkLevel) return unordered;
    const double brightness = bgr[0] + bgr[1] + bgr[2];
    return Limit((litLevel - brightness) / (litLevel - darkLevel), 0.0, 1.0);
  }
};

// The correction of every region (indexed by label; entry 0 unused) from its
// sums, with the fallbacks for a ring that is too small and for a region
// that lies wholly within the transition; the fallbacks measured on
// `threads` threads (the same result for every count).
std::vector<RegionCorrection> RegionCorrections(const Bitmap& original, const BytePlane& marks,
                                                const LabelledRuns& regions, const RegionSums& sums,
                                                const CompensationOptions& options, int threads);

// `in` moved by `weight` (0..1) of the way to its full correction, clamped
// and rounded.
inline void Correct(const std::uint8_t* in, const LinearCorrection& correction, double weight, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    const double corrected = correction.gain[c] * in[c] + correction.offset[c];
    const double value = Limit(in[c] + weight * (corrected - in[c]), 0.0, 255.0);
    out[c] = static_cast<std::uint8_t>(value + 0.5);
  }
}

}  // namespace sd
