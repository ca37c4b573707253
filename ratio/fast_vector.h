// AVX-512 building blocks of the fast smoothing's kernels (internal to
// ratio/). Include only from a source file that compiles for AVX-512 (a
// `#pragma GCC target` before any include) and runs its code only where
// HaveVectorKernels() holds.
//
// Why the results are exact. The straightforward code rounds an extended
// (64-bit significand) value to float; the kernels round a double, or compute
// in float directly, only where that provably gives the same float:
//  * A sum of two terms that are exact in double (a float running sum plus
//    byte x float, or float + float): rounding the exact sum to double and then
//    to float gives the same float as rounding it to extended and then to
//    float, unless the double lands exactly on a midpoint between two floats
//    (or in the float subnormal range). Such lanes are recomputed ("Doubtful").
//  * Longer expressions and the functions (exp, atan2, cos, sin): the double
//    result carries a known error bound; if the interval around it rounds to
//    one float, the extended result (which lies in the same interval) rounds to
//    that float too. Otherwise the lane is recomputed ("Straddles").
//  * Float arithmetic where the exact result fits the extended significand:
//    then the extended value is the exact one, rounded to float once, as a
//    float addition, division or fused multiply-add rounds it. Each use states
//    why the exact value fits, or which rare lanes are recomputed.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <numbers>

namespace sd::fast {

using V = __m512d;  // 8 doubles
using F = __m512;   // 16 floats

inline V Set(double x) { return _mm512_set1_pd(x); }
inline F SetF(float x) { return _mm512_set1_ps(x); }

// 8 bytes as doubles.
inline V LoadBytes(const std::uint8_t* p) {
  return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
// 16 bytes as floats.
inline F LoadBytesF(const std::uint8_t* p) {
  return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
}
inline V LoadFloats(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
inline void StoreFloats(float* p, V x) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(x)); }

// Two vectors of 8 float-valued doubles as one of 16 floats (exact).
inline F Join(V low, V high) {
  return _mm512_insertf32x8(_mm512_castps256_ps512(_mm512_cvtpd_ps(low)), _mm512_cvtpd_ps(high), 1);
}

// The float nearest x (ties to even), as a double.
inline V RoundToFloat(V x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }

// Lanes whose double x may round to another float than the extended value of
// the same exact two-term sum: x on a float midpoint, or below the smallest
// normal float (where the float grid is coarser) but not zero.
inline __mmask8 Doubtful(V x) {
  const __m512i bits = _mm512_castpd_si512(x);
  const __mmask8 midpoint = _mm512_cmpeq_epi64_mask(_mm512_and_si512(bits, _mm512_set1_epi64(0x1FFFFFFF)),
                                                    _mm512_set1_epi64(0x10000000));
  const V magnitude = _mm512_abs_pd(x);
  const __mmask8 tiny = _mm512_cmp_pd_mask(magnitude, Set(0x1p-126), _CMP_LT_OQ) &
                        _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  return midpoint | tiny;
}

// Lanes where some value within `error` of x rounds to another float than x.
inline __mmask8 Straddles(V x, V error) {
  const __m256 low = _mm512_cvtpd_ps(_mm512_sub_pd(x, error));
  const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(x, error));
  return _mm256_cmpneq_epi32_mask(_mm256_castps_si256(low), _mm256_castps_si256(high));
}

// s + a * b per lane, redone in extended precision for the lanes of `redo`.
[[gnu::noinline]] inline V RedoMultiplyAdd(__mmask8 redo, V rounded, V s, V a, V b) {
  alignas(64) double out[8], sv[8], av[8], bv[8];
  _mm512_store_pd(out, rounded);
  _mm512_store_pd(sv, s);
  _mm512_store_pd(av, a);
  _mm512_store_pd(bv, b);
  for (int lane = 0; lane < 8; ++lane) {
    if (!(redo >> lane & 1)) continue;
    const float sum = static_cast<float>(sv[lane]);
    out[lane] = static_cast<float>(static_cast<long double>(sum) +
                                   static_cast<long double>(av[lane]) * static_cast<long double>(bv[lane]));
  }
  return _mm512_load_pd(out);
}

// Of the lanes of `doubtful`, those where x = a + b was rounded (TwoSum): an
// exact sum on a float midpoint rounds the same way from double or extended.
inline __mmask8 Inexact(__mmask8 doubtful, V x, V a, V b) {
  const V a1 = _mm512_sub_pd(x, b);
  const V b1 = _mm512_sub_pd(x, a1);
  const V error = _mm512_add_pd(_mm512_sub_pd(a, a1), _mm512_sub_pd(b, b1));
  return _mm512_mask_cmp_pd_mask(doubtful, error, _mm512_setzero_pd(), _CMP_NEQ_UQ);
}

// float(s + a * b) per lane, where a * b is exact in double.
[[gnu::always_inline]] inline V MultiplyAdd(V s, V a, V b) {
  const V product = _mm512_mul_pd(a, b);
  const V x = _mm512_add_pd(s, product);
  const V rounded = RoundToFloat(x);
  __mmask8 redo = Doubtful(x);
  if (redo) [[unlikely]] {
    redo = Inexact(redo, x, s, product);
    if (redo) return RedoMultiplyAdd(redo, rounded, s, a, b);
  }
  return rounded;
}

// e^x for x in [-105, 0], relative error below 2^-50: x = n ln2 + r, |r| <=
// ln2 / 2, e^r by its Taylor series to r^12 (truncation below 2^-52), scaled
// by 2^n. Only an approximation checked by Straddles, so fused multiply-adds
// are welcome here: they shorten the chain and only shrink the error (with
// Taylor to r^13 and separate roundings it was 1.2x slower).
inline V Exp(V x) {
  // 1 / k! for k = 0..12.
  static constexpr double kInverseFactorial[13] = {
      1.0,       1.0,        1.0 / 2,     1.0 / 6,      1.0 / 24,      1.0 / 120,      1.0 / 720,
      1.0 / 5040, 1.0 / 40320, 1.0 / 362880, 1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600};
  const V n = _mm512_roundscale_pd(_mm512_mul_pd(x, Set(std::numbers::log2e)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 split so that n * kLn2High is exact for |n| < 2^11.
  constexpr double kLn2High = 0x1.62e42fee00000p-1;
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  V r = _mm512_fnmadd_pd(n, Set(kLn2High), x);
  r = _mm512_fnmadd_pd(n, Set(kLn2Low), r);
  // Estrin's scheme: a quarter of Horner's chain of dependent operations
  // (the smoothing 1.6x faster).
  const auto pair = [&](int k) { return _mm512_fmadd_pd(Set(kInverseFactorial[k + 1]), r, Set(kInverseFactorial[k])); };
  const V r2 = _mm512_mul_pd(r, r);
  const V r4 = _mm512_mul_pd(r2, r2);
  const V r8 = _mm512_mul_pd(r4, r4);
  const V q0 = _mm512_fmadd_pd(pair(2), r2, pair(0));
  const V q1 = _mm512_fmadd_pd(pair(6), r2, pair(4));
  const V q2 = _mm512_fmadd_pd(pair(10), r2, pair(8));
  const V low = _mm512_fmadd_pd(q1, r4, q0);
  const V high = _mm512_fmadd_pd(Set(kInverseFactorial[12]), r4, q2);
  return _mm512_scalef_pd(_mm512_fmadd_pd(high, r8, low), n);
}

}  // namespace sd::fast
