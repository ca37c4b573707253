/*
 * Reduces a pair of 9 x 9 kernels to one factor that turns a byte range into a gradient bound, and
 * finds the column-wise byte extremes over a band of rows. For tests symmetry before it weighs the
 * kernels, because the bound fails unless the weights cancel. ColumnRange shares no state with it.
 */
#include "ratio/gradient_bound.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace sd {
namespace {

constexpr int kTaps = 9;

// Compares exactly, with no tolerance. The middle row or column is its own mirror, so it must be
// zero.
bool Antisymmetric(const float* k) {
  bool alongRows = true, alongColumns = true;
  for (int a = 0; a < kTaps; ++a) {
    for (int b = 0; b < kTaps; ++b) {
      alongColumns = alongColumns && k[a * kTaps + b] == -k[a * kTaps + (kTaps - 1 - b)];
      alongRows = alongRows && k[a * kTaps + b] == -k[(kTaps - 1 - a) * kTaps + b];
    }
  }
  return alongRows || alongColumns;
}

long double WeightOf(const float* k) {
  long double sum = 0;
  for (int i = 0; i < kTaps * kTaps; ++i) sum += std::fabs(static_cast<long double>(k[i]));
  return sum;
}

}  // namespace

std::optional<GradientBound> GradientBound::For(const float* kx, const float* ky) {
  if (!Antisymmetric(kx) || !Antisymmetric(ky)) return std::nullopt;
  // The exact correlation rounds once to float (2^-24 of it), the sum of
  // weights here to extended; 2^-20 covers both and the double arithmetic
  // of SquaredGradient.
  const long double weight = std::max(WeightOf(kx), WeightOf(ky));
  // The heavier kernel serves for both gradients: weight 8 gives about 4, so range 10 bounds each
  // by 40 and the squared sum by 3200.
  return GradientBound(static_cast<double>(weight / 2 * (1 + std::ldexp(1.0L, -20))));
}

void ColumnRange(const std::uint8_t* const* rows, int first, int last, int begin, int end, std::uint8_t* low,
                 std::uint8_t* high) {
  const int n = end - begin;
  // Reads rows[first] unconditionally, so [first, last) must not be empty.
  std::copy_n(rows[first] + begin, n, low);
  std::copy_n(rows[first] + begin, n, high);
  for (int r = first + 1; r < last; ++r) {
    const std::uint8_t* row = rows[r] + begin;
    int c = 0;
    for (; c + 16 <= n; c += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
      __m128i* l = reinterpret_cast<__m128i*>(low + c);
      __m128i* h = reinterpret_cast<__m128i*>(high + c);
      _mm_storeu_si128(l, _mm_min_epu8(_mm_loadu_si128(l), v));
      _mm_storeu_si128(h, _mm_max_epu8(_mm_loadu_si128(h), v));
    }
    // Finishes what 16-byte steps leave, without reading past end: of 35 columns, the last 3.
    for (; c < n; ++c) {
      low[c] = std::min(low[c], row[c]);
      high[c] = std::max(high[c], row[c]);
    }
  }
}

}  // namespace sd
