// AVX-512 kernels of the fast smoothing; see fast_smooth_kernels.h.
//
// Why the results are exact. The straightforward code rounds an extended
// (64-bit significand) value to float; these kernels round a double instead.
//  * A sum of two terms that are exact in double (a float running sum plus
//    byte x float, or float + float): rounding the exact sum to double and then
//    to float gives the same float as rounding it to extended and then to
//    float, unless the double lands exactly on a midpoint between two floats
//    (or in the float subnormal range). Such lanes are recomputed ("Doubtful").
//  * Longer expressions and the functions (exp, atan2, cos, sin): the double
//    result carries a known error bound; if the interval around it rounds to
//    one float, the extended result (which lies in the same interval) rounds to
//    that float too. Otherwise the lane is recomputed ("Straddles").
// Recomputed lanes are about one in a million steps.
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ratio/fast_smooth_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ratio/reflect_index.h"
#include "ratio/structure_tensor.h"

namespace sd::fast {
namespace {

using V = __m512d;

V Set(double x) { return _mm512_set1_pd(x); }

// 8 bytes as doubles.
V LoadBytes(const std::uint8_t* p) {
  return _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
V LoadFloats(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
void StoreFloats(float* p, V x) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(x)); }

// The float nearest x (ties to even), as a double.
V RoundToFloat(V x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }

// Lanes whose double x may round to another float than the extended value of
// the same exact two-term sum: x on a float midpoint, or below the smallest
// normal float (where the float grid is coarser) but not zero.
__mmask8 Doubtful(V x) {
  const __m512i bits = _mm512_castpd_si512(x);
  const __mmask8 midpoint = _mm512_cmpeq_epi64_mask(_mm512_and_si512(bits, _mm512_set1_epi64(0x1FFFFFFF)),
                                                    _mm512_set1_epi64(0x10000000));
  const V magnitude = _mm512_abs_pd(x);
  const __mmask8 tiny = _mm512_cmp_pd_mask(magnitude, Set(0x1p-126), _CMP_LT_OQ) &
                        _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  return midpoint | tiny;
}

// Lanes where some value within `error` of x rounds to another float than x.
__mmask8 Straddles(V x, V error) {
  const __m256 low = _mm512_cvtpd_ps(_mm512_sub_pd(x, error));
  const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(x, error));
  return _mm256_cmpneq_epi32_mask(_mm256_castps_si256(low), _mm256_castps_si256(high));
}

// s + a * b per lane, redone in extended precision for the lanes of `redo`.
[[gnu::noinline]] V RedoMultiplyAdd(__mmask8 redo, V rounded, V s, V a, V b) {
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
__mmask8 Inexact(__mmask8 doubtful, V x, V a, V b) {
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
// ln2 / 2, e^r by its Taylor series to r^13, scaled by 2^n.
V Exp(V x) {
  // 1 / k! for k = 0..13.
  static constexpr double kInverseFactorial[14] = {
      1.0,           1.0,           1.0 / 2,        1.0 / 6,         1.0 / 24,         1.0 / 120,
      1.0 / 720,     1.0 / 5040,    1.0 / 40320,    1.0 / 362880,    1.0 / 3628800,    1.0 / 39916800,
      1.0 / 479001600, 1.0 / 6227020800};
  const V n = _mm512_roundscale_pd(_mm512_mul_pd(x, Set(std::numbers::log2e)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  // ln 2 split so that n * kLn2High is exact for |n| < 2^11.
  constexpr double kLn2High = 0x1.62e42fee00000p-1;
  constexpr double kLn2Low = 0x1.a39ef35793c76p-33;
  V r = _mm512_sub_pd(x, _mm512_mul_pd(n, Set(kLn2High)));
  r = _mm512_sub_pd(r, _mm512_mul_pd(n, Set(kLn2Low)));
  // Estrin's scheme: a quarter of Horner's chain of dependent operations
  // (the smoothing 1.6x faster).
  const auto pair = [&](int k) { return _mm512_add_pd(Set(kInverseFactorial[k]), _mm512_mul_pd(Set(kInverseFactorial[k + 1]), r)); };
  const V r2 = _mm512_mul_pd(r, r);
  const V r4 = _mm512_mul_pd(r2, r2);
  const V r8 = _mm512_mul_pd(r4, r4);
  const V q0 = _mm512_add_pd(pair(0), _mm512_mul_pd(pair(2), r2));
  const V q1 = _mm512_add_pd(pair(4), _mm512_mul_pd(pair(6), r2));
  const V q2 = _mm512_add_pd(pair(8), _mm512_mul_pd(pair(10), r2));
  const V q3 = pair(12);
  const V low = _mm512_add_pd(q0, _mm512_mul_pd(q1, r4));
  const V high = _mm512_add_pd(q2, _mm512_mul_pd(q3, r4));
  return _mm512_scalef_pd(_mm512_add_pd(low, _mm512_mul_pd(high, r8)), n);
}

constexpr int kFilterReach = 4;
constexpr int kFilterSize = 2 * kFilterReach + 1;

// Blocks of 8 pixels worked on together: the running sums are chains of
// dependent roundings, and interleaving blocks keeps the vector units busy
// (4 blocks: derivatives 2.6x faster than 1 block).
constexpr int kBlocks = 4;

}  // namespace

bool HaveVectorKernels() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
}

void GradientRows(const std::uint8_t* const* input, int rows, int rowFirst, int rowLast, int first, int last,
                  const float* kx, const float* ky, float* const* gx, float* const* gy) {
  // Zero weights leave a running sum unchanged (it is never -0), so they are
  // skipped: the middle column of kx, the middle row of ky.
  struct Tap {
    int k, l;
    double x, y;
  };
  Tap taps[kFilterSize * kFilterSize];
  int count = 0;
  for (int k = 0; k < kFilterSize; ++k)
    for (int l = 0; l < kFilterSize; ++l)
      if (kx[k * kFilterSize + l] != 0 || ky[k * kFilterSize + l] != 0)
        taps[count++] = {k - kFilterReach, l - kFilterReach, kx[k * kFilterSize + l], ky[k * kFilterSize + l]};

  for (int i = rowFirst; i < rowLast; ++i) {
    const std::uint8_t* in[kFilterSize];
    for (int k = 0; k < kFilterSize; ++k) in[k] = input[ReflectIndex(i + k - kFilterReach, rows)];
    int j = first;
    const auto blocks = [&](auto blockCount) {
      constexpr int nb = decltype(blockCount)::value;
      for (; j + nb * 8 <= last; j += nb * 8) {
        V sx[nb], sy[nb];
        for (int b = 0; b < nb; ++b) sx[b] = sy[b] = _mm512_setzero_pd();
        for (int t = 0; t < count; ++t) {
          const Tap& tap = taps[t];
          const std::uint8_t* row = in[tap.k + kFilterReach] + j + tap.l;
          const V wx = Set(tap.x), wy = Set(tap.y);
          for (int b = 0; b < nb; ++b) {
            const V pixels = LoadBytes(row + 8 * b);
            if (tap.x != 0) sx[b] = MultiplyAdd(sx[b], pixels, wx);
            if (tap.y != 0) sy[b] = MultiplyAdd(sy[b], pixels, wy);
          }
        }
        for (int b = 0; b < nb; ++b) {
          StoreFloats(gx[i] + j + 8 * b, sx[b]);
          StoreFloats(gy[i] + j + 8 * b, sy[b]);
        }
      }
    };
    blocks(std::integral_constant<int, kBlocks>{});
    blocks(std::integral_constant<int, 1>{});
    // The columns left over: one block ending at `last`, recomputing a few
    // pixels with the same result.
    if (j < last) {
      j = last - 8;
      blocks(std::integral_constant<int, 1>{});
    }
  }
}

void TensorRows(const float* const* gx, const float* const* gy, int rows, int cols, int rowFirst, int rowLast, int first,
                int last, float* const* orientation, float* const* coherence, float* const* energy) {
  constexpr double kHalfPi = std::numbers::pi / 2;
  for (int i = rowFirst; i < rowLast; ++i) {
    const float* rx[5];
    const float* ry[5];
    for (int k = 0; k < 5; ++k) {
      rx[k] = gx[ReflectIndex(i + k - 2, rows)];
      ry[k] = gy[ReflectIndex(i + k - 2, rows)];
    }
    for (int block = first; block < last; block += 8) {
      // The last block ends at `last`, recomputing a few pixels alike.
      const int j = std::min(block, last - 8);
      V jxy = _mm512_setzero_pd(), d = jxy, s = jxy;
      // P = 2 Jxy exactly (both sums round the same terms, one doubled)
      // unless a partial sum falls below the normal floats.
      __mmask8 tinyJxy = 0;
      for (int k = 0; k < 5; ++k) {
        for (int l = -2; l <= 2; ++l) {
          const V x = LoadFloats(rx[k] + j + l);
          const V y = LoadFloats(ry[k] + j + l);
          jxy = MultiplyAdd(jxy, x, y);
          const V magnitude = _mm512_abs_pd(jxy);
          tinyJxy |= _mm512_cmp_pd_mask(magnitude, Set(0x1p-120), _CMP_LT_OQ) &
                     _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_NEQ_UQ);
          // d + (x^2 - y^2) and s + (x^2 + y^2): the inner difference is
          // rounded too, so the bound covers both roundings of both sides.
          const V xx = _mm512_mul_pd(x, x), yy = _mm512_mul_pd(y, y);
          const V diff = _mm512_sub_pd(xx, yy), both = _mm512_add_pd(xx, yy);
          const V dn = _mm512_add_pd(d, diff), sn = _mm512_add_pd(s, both);
          const V dError = _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(diff), _mm512_abs_pd(dn)), Set(0x1p-50));
          const V sError = _mm512_mul_pd(sn, Set(0x1p-50));
          const __mmask8 redo = Straddles(dn, dError) | Straddles(sn, sError);
          V dr = RoundToFloat(dn), sr = RoundToFloat(sn);
          if (redo) {
            alignas(64) double dv[8], sv[8], xv[8], yv[8], dOld[8], sOld[8];
            _mm512_store_pd(dv, dr);
            _mm512_store_pd(sv, sr);
            _mm512_store_pd(xv, x);
            _mm512_store_pd(yv, y);
            _mm512_store_pd(dOld, d);
            _mm512_store_pd(sOld, s);
            for (int lane = 0; lane < 8; ++lane) {
              if (!(redo >> lane & 1)) continue;
              const long double lx = xv[lane], ly = yv[lane];
              dv[lane] = static_cast<float>(static_cast<float>(dOld[lane]) + (lx * lx - ly * ly));
              sv[lane] = static_cast<float>(static_cast<float>(sOld[lane]) + (lx * lx + ly * ly));
            }
            dr = _mm512_load_pd(dv);
            sr = _mm512_load_pd(sv);
          }
          d = dr;
          s = sr;
        }
      }
      alignas(64) double jv[8], dv[8], sv[8];
      _mm512_store_pd(jv, jxy);
      _mm512_store_pd(dv, d);
      _mm512_store_pd(sv, s);
      for (int lane = 0; lane < 8; ++lane) {
        const float fj = static_cast<float>(jv[lane]), fd = static_cast<float>(dv[lane]);
        const float fs = static_cast<float>(sv[lane]);
        // atan2 within 1 ulp; the arguments within 2^-53 of the extended ones.
        const double theta = 0.5 * std::atan2(2.0 * fj + 0.001, fd + 0.001) + kHalfPi;
        const double thetaError = 0x1p-46;
        float o = static_cast<float>(theta);
        if (static_cast<float>(theta - thetaError) != static_cast<float>(theta + thetaError))
          o = OrientationFromSums(fj, fd);
        const double p = 2.0 * fj;
        float c = 0;
        if (fs != 0) {
          const double q = static_cast<double>(fd) * fd + p * p;
          const double ratio = q / (static_cast<double>(fs) * fs);
          c = static_cast<float>(ratio);
          const double error = ratio * 0x1p-49;
          if (static_cast<float>(ratio - error) != static_cast<float>(ratio + error) || (tinyJxy >> lane & 1))
            c = CoherenceAt(gx, gy, i, j + lane, rows, cols);
        }
        orientation[i][j + lane] = o;
        coherence[i][j + lane] = c;
        energy[i][j + lane] = EdgeEnergyAt(gx[i][j + lane], gy[i][j + lane], c);
      }
    }
  }
}

namespace {

constexpr int kRadius = 3;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kTaps = kSide * kSide;

// The widths of LocalKernelWidths for 8 pixels, lanes in doubt recomputed.
void Widths(const float* e, const float* coh, float energyScale, V& along2, V& across2) {
  alignas(64) double along[8], across[8];
  for (int lane = 0; lane < 8; ++lane) {
    const double share = energyScale > 0 ? e[lane] / static_cast<double>(energyScale) : 0;
    const double a = kRadius / (share + 1);
    const float fa = static_cast<float>(a);
    const double c = (1 - static_cast<double>(coh[lane])) * fa + 0.001;
    const float fc = static_cast<float>(c);
    const bool sure = share >= 0 && coh[lane] <= 1 &&
                      static_cast<float>(a * (1 - 0x1p-49)) == static_cast<float>(a * (1 + 0x1p-49)) &&
                      static_cast<float>(c * (1 - 0x1p-49)) == static_cast<float>(c * (1 + 0x1p-49));
    if (sure) {
      along[lane] = fa;
      across[lane] = fc;
    } else {
      const KernelWidths w = LocalKernelWidths(e[lane], energyScale, coh[lane], kRadius);
      along[lane] = w.along;
      across[lane] = w.across;
    }
    along[lane] *= along[lane];  // exact: a float squared fits a double
    across[lane] *= across[lane];
  }
  along2 = _mm512_load_pd(along);
  across2 = _mm512_load_pd(across);
}

// cos(-theta), sin(-theta) as floats for 8 pixels.
void Rotations(const float* theta, V& c, V& s, KernelRotation* exact) {
  alignas(64) double cv[8], sv[8];
  for (int lane = 0; lane < 8; ++lane) {
    const double t = -static_cast<double>(theta[lane]);
    const double co = std::cos(t), si = std::sin(t);
    const double ce = std::fabs(co) * 0x1p-49 + 0x1p-1070, se = std::fabs(si) * 0x1p-49 + 0x1p-1070;
    if (static_cast<float>(co - ce) == static_cast<float>(co + ce) &&
        static_cast<float>(si - se) == static_cast<float>(si + se)) {
      exact[lane] = {static_cast<float>(co), static_cast<float>(si)};
    } else {
      exact[lane] = RotationOf(theta[lane]);
    }
    cv[lane] = exact[lane].c;
    sv[lane] = exact[lane].s;
  }
  c = _mm512_load_pd(cv);
  s = _mm512_load_pd(sv);
}

// float(a + b) of exact products, as in the kernel offsets.
[[gnu::always_inline]] inline V RoundedSum(V a, V b, __mmask8& redo) {
  const V x = _mm512_add_pd(a, b);
  const __mmask8 doubtful = Doubtful(x);
  if (doubtful) redo |= Inexact(doubtful, x, a, b);
  return RoundToFloat(x);
}

}  // namespace

void SmoothRows(const std::uint8_t* const* input, int rows, int rowFirst, int rowLast, int first, int last,
                const float* const* orientation, const float* const* coherence, const float* const* energy,
                float energyScale, std::uint8_t* const* result) {
  alignas(64) V weights[kTaps];
  for (int i = rowFirst; i < rowLast; ++i) {
    const std::uint8_t* in[kSide];
    for (int k = 0; k < kSide; ++k) in[k] = input[ReflectIndex(i + k - kRadius, rows)];
    for (int block = first; block < last; block += 8) {
      const int j = std::min(block, last - 8);  // as in TensorRows
      V along2, across2, c, s;
      KernelRotation rotation[8];
      Widths(energy[i] + j, coherence[i] + j, energyScale, along2, across2);
      Rotations(orientation[i] + j, c, s, rotation);
      const V negS = _mm512_sub_pd(_mm512_setzero_pd(), s);

      const V inverseAlong2 = _mm512_div_pd(Set(1.0), along2);
      const V inverseAcross2 = _mm512_div_pd(Set(1.0), across2);
      V sum = _mm512_setzero_pd();
      for (int t = 0; t < kTaps; ++t) {
        // The kernel is point-symmetric to the bit: the offsets (x, y) and
        // (-x, -y) give u and v of opposite sign, the same squares and so the
        // same weight; the centre's weight is exp(-0) = 1. So only the first
        // half needs the exponential (the smoothing 1.8x faster).
        if (t >= kTaps / 2) {
          weights[t] = t == kTaps / 2 ? Set(1.0) : weights[kTaps - 1 - t];
          sum = MultiplyAdd(sum, weights[t], Set(1.0));
          continue;
        }
        const int x = t % kSide - kRadius, y = t / kSide - kRadius;
        __mmask8 redo = 0;
        // u = x c - y s, v = x s + y c: each product is exact.
        const V u = RoundedSum(_mm512_mul_pd(Set(x), c), _mm512_mul_pd(Set(y), negS), redo);
        const V v = RoundedSum(_mm512_mul_pd(Set(x), s), _mm512_mul_pd(Set(y), c), redo);
        // Multiplying by the reciprocals instead of dividing (a division
        // costs as much as the whole exponential) adds 2^-53 of error per
        // term: the argument stays within 2^-51 |arg| of the extended one.
        const V arg = _mm512_sub_pd(_mm512_sub_pd(_mm512_setzero_pd(), _mm512_mul_pd(_mm512_mul_pd(u, u), inverseAlong2)),
                                    _mm512_mul_pd(_mm512_mul_pd(v, v), inverseAcross2));
        // Below -104.5 the weight is under half the smallest float: 0.
        const __mmask8 live = _mm512_cmp_pd_mask(arg, Set(-104.5), _CMP_GE_OQ);
        V w = _mm512_setzero_pd();
        if (live) {
          const V e = Exp(_mm512_max_pd(arg, Set(-105.0)));
          // The argument is within |arg| 2^-51 of the extended one, exp
          // within 2^-50: 2^-42 relative covers both for |arg| <= 105.
          redo |= Straddles(e, _mm512_mul_pd(e, Set(0x1p-42))) & live;
          w = _mm512_maskz_mov_pd(live, RoundToFloat(e));
        }
        if (redo) {
          alignas(64) double wv[8], a2[8], c2[8];
          _mm512_store_pd(wv, w);
          _mm512_store_pd(a2, along2);
          _mm512_store_pd(c2, across2);
          for (int lane = 0; lane < 8; ++lane)
            if (redo >> lane & 1) wv[lane] = LocalKernelWeight(x, y, rotation[lane], a2[lane], c2[lane]);
          w = _mm512_load_pd(wv);
        }
        weights[t] = w;
        sum = MultiplyAdd(sum, w, Set(1.0));
      }
      // float / float: the correctly rounded double quotient rounds to the
      // same float as the extended one (53 >= 2 x 24 + 2). The product with
      // the reciprocal is within 2^-52 of it, which decides all but the lanes
      // near a float boundary; those divide (3x faster than always dividing).
      const V inverseSum = _mm512_div_pd(Set(1.0), sum);
      for (int t = 0; t < kTaps; ++t) {
        const V quotient = _mm512_mul_pd(weights[t], inverseSum);
        const __mmask8 divide = Straddles(quotient, _mm512_mul_pd(quotient, Set(0x1p-50)));
        weights[t] = RoundToFloat(divide ? _mm512_mask_div_pd(quotient, divide, weights[t], sum) : quotient);
      }

      V acc = _mm512_setzero_pd();
      for (int t = 0; t < kTaps; ++t) {
        const int x = t % kSide - kRadius, y = t / kSide;
        acc = MultiplyAdd(acc, LoadBytes(in[y] + j + x), weights[t]);
      }
      const __m256i whole = _mm512_cvttpd_epi32(acc);
      alignas(32) std::int32_t values[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(values), whole);
      for (int lane = 0; lane < 8; ++lane) result[i][j + lane] = static_cast<std::uint8_t>(values[lane]);
    }
  }
}

}  // namespace sd::fast
