// AVX-512 building blocks of the fast smoothing's kernels (internal to
// ratio/). Include only from a source file that compiles for AVX-512 (a
// `#pragma GCC target` before any include), whose code runs only for the
// AVX-512 engine.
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

// Lanes where some value within `ulps` units in the last place of x (below
// 2^27) rounds to another float than x, for x whose float is normal:
// Straddles without conversions. A float midpoint is a double
// whose low 29 bits are 2^28, so x straddles one iff its low bits lie within
// `ulps` of that pattern; the float grid changes only at powers of two, whose
// neighbouring midpoints are 2^27 ulps away.
inline __mmask8 NearMidpoint(V x, std::int64_t ulps) {
  const __m512i low = _mm512_and_si512(_mm512_sub_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64((1 << 28) - ulps)),
                                       _mm512_set1_epi64(0x1FFFFFFF));
  return _mm512_cmple_epu64_mask(low, _mm512_set1_epi64(2 * ulps));
}

// x rounded to float precision (as a double), and the lanes of `far` cleared
// where x lies within 2^kLog2Ulps units in its last place of a float
// midpoint, where a value that close to x could round to the other float:
// Straddles and RoundToFloat in three integer operations. With L the low 29
// bits of x and k = 2^kLog2Ulps, u = x + 2^28 + k carries into bit 29
// (rounds up) iff L >= 2^28 - k, and its low 29 bits fall below 2k iff L
// lies in 2^28 - k .. 2^28 + k - 1 (2^28: a float midpoint). So wherever a
// lane stays set the rounding is to nearest; the carry out of the
// significand raises the exponent as a rounding up to a power of two must
// (the float grid changes only there, 2^27 ulps from the nearest midpoints).
// For x zero or normal whose float is normal or zero, and k <= 2^26.
template <int kLog2Ulps>
[[gnu::always_inline]] inline V RoundFar(V x, __mmask8& far) {
  constexpr std::int64_t k = std::int64_t{1} << kLog2Ulps;
  const __m512i u = _mm512_add_epi64(_mm512_castpd_si512(x), _mm512_set1_epi64((std::int64_t{1} << 28) + k));
  far = _mm512_mask_test_epi64_mask(far, u, _mm512_set1_epi64(0x1FFFFFFF & ~(2 * k - 1)));
  return _mm512_castsi512_pd(_mm512_and_si512(u, _mm512_set1_epi64(~std::int64_t{0x1FFFFFFF})));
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
// are welcome here: they shorten the chain and only shrink the error.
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
  // Estrin's scheme: a quarter of Horner's chain of dependent operations.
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

// e^t for 16 floats t in [-87, 0] (the caller clamps): relative error below
// 2^-21. For computations that need only a bound, not the exact float, so
// fused multiply-adds are welcome: t = n ln2 + r with |r| <= ln2 / 2 (one
// rounding: the fused step forms n ln2 exactly), e^r by its Taylor series to
// r^7 (truncation below 2^-27) in Horner's scheme, a few float roundings on a
// value near 1, scaled by 2^n.
inline F ExpF(F t) {
  const F n = _mm512_roundscale_ps(_mm512_mul_ps(t, SetF(std::numbers::log2e_v<float>)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  constexpr float kLn2High = std::numbers::ln2_v<float>;
  constexpr float kLn2Low = static_cast<float>(std::numbers::ln2 - static_cast<double>(kLn2High));
  F r = _mm512_fnmadd_ps(n, SetF(kLn2High), t);
  r = _mm512_fnmadd_ps(n, SetF(kLn2Low), r);
  const auto step = [&](F p, float coefficient) { return _mm512_fmadd_ps(p, r, SetF(coefficient)); };
  const F p = step(step(step(step(step(step(step(SetF(1.0f / 5040), 1.0f / 720), 1.0f / 120), 1.0f / 24), 1.0f / 6),
                                 1.0f / 2), 1.0f), 1.0f);
  return _mm512_scalef_ps(p, n);
}

// sin t and cos t for |t| <= 8, relative error below 2^-50 plus 2^-100
// absolute: t = n pi/2 + r, |r| <= pi/4 (pi/2 in two parts, the first
// subtraction exact), Taylor series of sin r to r^17 and cos r to r^16
// (truncation below 2^-56), then the quadrant's swap and signs. Checked by
// Straddles like Exp (the scalar cos and sin of 16 pixels cost as much as all
// their kernels' exponentials).
inline void SinCos(V t, V& sine, V& cosine) {
  constexpr double kPiHalfHigh = 0x1.921fb54442d18p0;
  constexpr double kPiHalfLow = 0x1.1a62633145c07p-54;
  const V n = _mm512_roundscale_pd(_mm512_mul_pd(t, Set(2 / std::numbers::pi)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const V r = _mm512_fnmadd_pd(n, Set(kPiHalfLow), _mm512_fnmadd_pd(n, Set(kPiHalfHigh), t));
  const V r2 = _mm512_mul_pd(r, r);
  // (-1)^k / (2k + 1)! and (-1)^k / (2k)!, highest first.
  static constexpr double kSine[8] = {1.0 / 355687428096000, -1.0 / 1307674368000, 1.0 / 6227020800,
                                      -1.0 / 39916800,       1.0 / 362880,          -1.0 / 5040,
                                      1.0 / 120,             -1.0 / 6};
  static constexpr double kCosine[8] = {1.0 / 20922789888000, -1.0 / 87178291200, 1.0 / 479001600,
                                        -1.0 / 3628800,       1.0 / 40320,         -1.0 / 720,
                                        1.0 / 24,             -1.0 / 2};
  V ps = Set(kSine[0]), pc = Set(kCosine[0]);
  for (int k = 1; k < 8; ++k) {
    ps = _mm512_fmadd_pd(ps, r2, Set(kSine[k]));
    pc = _mm512_fmadd_pd(pc, r2, Set(kCosine[k]));
  }
  const V sinR = _mm512_fmadd_pd(_mm512_mul_pd(r, r2), ps, r);
  const V cosR = _mm512_fmadd_pd(r2, pc, Set(1.0));
  const __m256i quadrant = _mm512_cvtpd_epi32(n);
  const __mmask8 swap = _mm256_test_epi32_mask(quadrant, _mm256_set1_epi32(1));
  const __mmask8 negateSine = _mm256_test_epi32_mask(quadrant, _mm256_set1_epi32(2));
  const __mmask8 negateCosine =
      _mm256_test_epi32_mask(_mm256_add_epi32(quadrant, _mm256_set1_epi32(1)), _mm256_set1_epi32(2));
  const V sign = Set(-0.0);
  sine = _mm512_mask_blend_pd(swap, sinR, cosR);
  cosine = _mm512_mask_blend_pd(swap, cosR, sinR);
  sine = _mm512_mask_xor_pd(sine, negateSine, sine, sign);
  cosine = _mm512_mask_xor_pd(cosine, negateCosine, cosine, sign);
}

// atan2(y, x) for finite x and y whose larger magnitude is a normal double,
// absolute error below 2^-50: z = min / max of |x|, |y| in 0..1, atan z =
// atan(k/8) + atan t with k/8 the eighth nearest to an estimate of z and t =
// (z - k/8) / (1 + z k/8) = (min - max k/8) / (max + min k/8), |t| < 1/16 +
// 2^-13, whose series to t^11 is off by less than 2^-54; then the octant's
// reflections. The estimate of z (14 bits) only picks k, so one division
// serves, not one for z first and one for t. The
// numerator and denominator are rounded once each (fused), and t errs by
// less than 2^-55.
inline V Atan2(V y, V x) {
  // atan(k / 8), k = 0..8, rounded to double.
  static const double kEighths[16] = {
      0.0, 0x1.fd5ba9aac2f6ep-4, 0x1.f5b75f92c80ddp-3, 0x1.6f61941e4def1p-2, 0x1.dac670561bb4fp-2,
      0x1.1e00babdefeb4p-1, 0x1.4978fa3269ee1p-1, 0x1.700a7c5784634p-1, 0x1.921fb54442d18p-1};
  const V ax = _mm512_abs_pd(x), ay = _mm512_abs_pd(y);
  const V low = _mm512_min_pd(ax, ay), high = _mm512_max_pd(ax, ay);
  const V estimate = _mm512_mul_pd(low, _mm512_rcp14_pd(high));
  const V k = _mm512_roundscale_pd(_mm512_mul_pd(estimate, Set(8.0)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  const V c = _mm512_mul_pd(k, Set(0.125));
  const V t = _mm512_div_pd(_mm512_fnmadd_pd(c, high, low), _mm512_fmadd_pd(c, low, high));
  const V t2 = _mm512_mul_pd(t, t);
  V p = Set(-1.0 / 11);
  for (double coefficient : {1.0 / 9, -1.0 / 7, 1.0 / 5, -1.0 / 3}) p = _mm512_fmadd_pd(p, t2, Set(coefficient));
  const __m512i index = _mm512_cvtpd_epi64(k);
  const V base = _mm512_permutex2var_pd(_mm512_loadu_pd(kEighths), index, _mm512_loadu_pd(kEighths + 8));
  V a = _mm512_add_pd(base, _mm512_fmadd_pd(_mm512_mul_pd(t, t2), p, t));
  a = _mm512_mask_sub_pd(a, _mm512_cmp_pd_mask(ay, ax, _CMP_GT_OQ), Set(std::numbers::pi / 2), a);
  a = _mm512_mask_sub_pd(a, _mm512_cmp_pd_mask(x, _mm512_setzero_pd(), _CMP_LT_OQ), Set(std::numbers::pi), a);
  return _mm512_or_pd(a, _mm512_and_pd(y, Set(-0.0)));
}

}  // namespace sd::fast
