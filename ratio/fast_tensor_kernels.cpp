// AVX-512 kernels of the derivative filters and the structure tensor; see
// fast_smooth_kernels.h, and fast_vector.h for why the results are exact.
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

#include "ratio/fast_smooth_kernels.h"
#include "ratio/fast_vector.h"
#include "ratio/reflect_index.h"
#include "ratio/structure_tensor.h"

namespace sd::fast {
namespace {

constexpr int kFilterReach = 4;
constexpr int kFilterSize = 2 * kFilterReach + 1;

// Blocks of 16 pixels worked on together: each running sum is a chain of
// dependent roundings, and interleaving blocks keeps the vector units busy.
constexpr int kBlocks = 4;

// The source rows of the derivatives as floats, converted once each: row r
// (before mirroring) in slot r mod 9, its ends mirrored as in the bytes.
class FloatRows {
 public:
  FloatRows(const std::uint8_t* const* input, int rows, int cols)
      : input_(input), rows_(rows), width_(cols + 2 * kFilterReach), data_(kFilterSize * width_) {}

  // Makes rows i - 4 .. i + 4 present; i only grows from one call to the next.
  void Reach(int i) {
    for (int r = std::max(i - kFilterReach, next_); r <= i + kFilterReach; ++r) {
      const std::uint8_t* from = input_[ReflectIndex(r, rows_)] - kFilterReach;
      float* to = Slot(r);
      for (int c = 0; c < width_; ++c) to[c] = from[c];
      next_ = r + 1;
    }
  }
  // Row r at its element 0.
  const float* Row(int r) const { return Slot(r) + kFilterReach; }

 private:
  float* Slot(int r) { return data_.data() + static_cast<std::size_t>((r % kFilterSize + kFilterSize) % kFilterSize) * width_; }
  const float* Slot(int r) const { return const_cast<FloatRows*>(this)->Slot(r); }

  const std::uint8_t* const* input_;
  int rows_;
  int width_;
  std::vector<float> data_;
  int next_ = std::numeric_limits<int>::min();
};

}  // namespace

bool GradientSumsFitExtended(const float* kx, const float* ky) {
  // Every partial sum is a multiple of the smallest ulp among the weights
  // (bytes are whole numbers) and below 255 times the weights' absolute sum.
  for (const float* kernel : {kx, ky}) {
    long double total = 0;
    int lowest = std::numeric_limits<int>::max();
    for (int t = 0; t < kFilterSize * kFilterSize; ++t) {
      if (kernel[t] == 0) continue;
      total += std::fabs(static_cast<long double>(kernel[t]));
      int exponent = 0;
      std::frexp(kernel[t], &exponent);
      lowest = std::min(lowest, exponent - 24);
    }
    if (total == 0) continue;
    int highest = 0;
    std::frexp(255 * total, &highest);
    if (highest - lowest > 63) return false;
  }
  return true;
}

void GradientRows(const std::uint8_t* const* input, int rows, int cols, int rowFirst, int rowLast, int first,
                  int last, const float* kx, const float* ky, float* const* gx, float* const* gy) {
  // Zero weights leave a running sum unchanged (a float sum that starts at
  // +0 never becomes -0, and x + (+-0) = x otherwise), so they are skipped:
  // the middle column of kx, the middle row of ky.
  struct Tap {
    int k, l;
    float x, y;
  };
  Tap taps[kFilterSize * kFilterSize];
  int count = 0;
  for (int k = 0; k < kFilterSize; ++k)
    for (int l = 0; l < kFilterSize; ++l)
      if (kx[k * kFilterSize + l] != 0 || ky[k * kFilterSize + l] != 0)
        taps[count++] = {k - kFilterReach, l - kFilterReach, kx[k * kFilterSize + l], ky[k * kFilterSize + l]};

  // Each step s + byte * weight has an exact value that fits the extended
  // significand (GradientSumsFitExtended), so the straightforward code
  // rounds it to float once, exactly as a fused multiply-add in float does:
  // 16 lanes a step and no checks (derivatives 4.4x faster than in double
  // with midpoint checks).
  FloatRows source(input, rows, cols);
  for (int i = rowFirst; i < rowLast; ++i) {
    source.Reach(i);
    const float* in[kFilterSize];
    for (int k = 0; k < kFilterSize; ++k) in[k] = source.Row(i + k - kFilterReach);
    int j = first;
    const auto blocks = [&](auto blockCount) {
      constexpr int nb = decltype(blockCount)::value;
      for (; j + nb * 16 <= last; j += nb * 16) {
        F sx[nb], sy[nb];
        for (int b = 0; b < nb; ++b) sx[b] = sy[b] = _mm512_setzero_ps();
        for (int t = 0; t < count; ++t) {
          const Tap& tap = taps[t];
          const float* row = in[tap.k + kFilterReach] + j + tap.l;
          const F wx = SetF(tap.x), wy = SetF(tap.y);
          for (int b = 0; b < nb; ++b) {
            const F pixels = _mm512_loadu_ps(row + 16 * b);
            if (tap.x != 0) sx[b] = _mm512_fmadd_ps(pixels, wx, sx[b]);
            if (tap.y != 0) sy[b] = _mm512_fmadd_ps(pixels, wy, sy[b]);
          }
        }
        for (int b = 0; b < nb; ++b) {
          _mm512_storeu_ps(gx[i] + j + 16 * b, sx[b]);
          _mm512_storeu_ps(gy[i] + j + 16 * b, sy[b]);
        }
      }
    };
    blocks(std::integral_constant<int, kBlocks>{});
    blocks(std::integral_constant<int, 1>{});
    // The columns left over: one block ending at `last`, recomputing a few
    // pixels with the same result.
    if (j < last) {
      j = last - 16;
      blocks(std::integral_constant<int, 1>{});
    }
  }
}

namespace {

// The running window sums of 8 pixels.
struct WindowSums {
  V jxy, d, s;
  // P = 2 Jxy exactly (both sums round the same terms, one doubled) unless a
  // partial sum falls below the normal floats: such lanes are marked.
  __mmask8 tinyJxy;
};

// d + (x^2 - y^2) and s + (x^2 + y^2), each rounded to float.
[[gnu::always_inline]] inline void AddSquares(V& d, V& s, V x, V y) {
  // The inner difference is rounded too, so the bound covers both roundings
  // of both sides.
  const V xx = _mm512_mul_pd(x, x), yy = _mm512_mul_pd(y, y);
  const V diff = _mm512_sub_pd(xx, yy), both = _mm512_add_pd(xx, yy);
  const V dn = _mm512_add_pd(d, diff), sn = _mm512_add_pd(s, both);
  const V dError = _mm512_mul_pd(_mm512_add_pd(_mm512_abs_pd(diff), _mm512_abs_pd(dn)), Set(0x1p-50));
  const V sError = _mm512_mul_pd(sn, Set(0x1p-50));
  const __mmask8 redo = Straddles(dn, dError) | Straddles(sn, sError);
  V dr = RoundToFloat(dn), sr = RoundToFloat(sn);
  if (redo) [[unlikely]] {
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

// Adds the window sample (x, y) to the sums, rounding each to float.
[[gnu::always_inline]] inline void AddSample(WindowSums& w, V x, V y) {
  w.jxy = MultiplyAdd(w.jxy, x, y);
  const V magnitude = _mm512_abs_pd(w.jxy);
  w.tinyJxy |= _mm512_cmp_pd_mask(magnitude, Set(0x1p-120), _CMP_LT_OQ) &
               _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  AddSquares(w.d, w.s, x, y);
}

// The window sums of the 8 pixels at (i, j..j+7), every step in double with
// its checks; rx and ry are the window's 5 rows.
WindowSums CheckedSums(const float* const* rx, const float* const* ry, int j) {
  WindowSums sums;
  sums.jxy = sums.d = sums.s = _mm512_setzero_pd();
  sums.tinyJxy = 0;
  for (int k = 0; k < 5; ++k)
    for (int l = -2; l <= 2; ++l) AddSample(sums, LoadFloats(rx[k] + j + l), LoadFloats(ry[k] + j + l));
  return sums;
}

// s + x y rounded to float by a fused multiply-add in float, 16 lanes;
// marks in `unsure` the lanes where that might differ from the
// straightforward step, which rounds the exact sum to extended precision
// first. The two agree unless the extended value lands on a float midpoint
// that the exact sum is not on, which needs an exact sum wider than 64 bits.
// With e_s and e_p the exponents of s and of the exact x y (48 bits, lowest
// bit at least 2^(e_p - 47)), and e_q >= e_p that of x y rounded to float:
//  * e_q >= e_s - 14 and e_s >= e_q - 38: the exact sum fits 64 bits;
//  * e_q <= e_s - 29: |x y| < 2^(e_s - 26), so the sum stays closer to the
//    float s than any float midpoint, and so does its extended rounding;
//  * in between, the sum r is within 2^-13 of s, so s - r is exact and
//    t = s + x y - r rounded to float is the exact sum's distance to r,
//    rounded; an extended value on the midpoint next to r puts the exact sum
//    within 2^-63 |r| of it, and then t is exactly half an ulp of r (or a
//    quarter, below a power of two).
// s = 0 is exact; sums below 2^-90 are left to the checked path, which also
// keeps the exponents above the subnormal floats here.
[[gnu::always_inline]] inline F FusedStep(F s, F x, F y, __mmask16& unsure) {
  const F r = _mm512_fmadd_ps(x, y, s);
  const __m512i exponentMask = _mm512_set1_epi32(0x7F800000);
  const __m512i sBits = _mm512_and_si512(_mm512_castps_si512(s), exponentMask);
  const __m512i es = _mm512_srli_epi32(sBits, 23);
  const __m512i eq = _mm512_srli_epi32(_mm512_and_si512(_mm512_castps_si512(_mm512_mul_ps(x, y)), exponentMask), 23);
  const __m512i gap = _mm512_sub_epi32(es, eq);
  // gap in 15..28, as one unsigned comparison.
  const __mmask16 between = _mm512_cmple_epu32_mask(_mm512_sub_epi32(gap, _mm512_set1_epi32(15)), _mm512_set1_epi32(13));
  const __mmask16 far = _mm512_cmplt_epi32_mask(gap, _mm512_set1_epi32(-38));
  const __mmask16 tiny = _mm512_cmplt_epi32_mask(es, _mm512_set1_epi32(127 - 90));
  const __mmask16 some = _mm512_cmpneq_epi32_mask(_mm512_and_si512(_mm512_castps_si512(s), _mm512_set1_epi32(0x7FFFFFFF)),
                                                  _mm512_setzero_si512());
  __mmask16 bad = some & (far | tiny);
  if (between & some) {
    const F t = _mm512_fmadd_ps(x, y, _mm512_sub_ps(s, r));
    const __m512i tBits = _mm512_and_si512(_mm512_castps_si512(t), _mm512_set1_epi32(0x7FFFFFFF));
    const __m512i half = _mm512_sub_epi32(_mm512_and_si512(_mm512_castps_si512(r), exponentMask),
                                          _mm512_set1_epi32(24 << 23));
    bad |= between & some &
           (_mm512_cmpeq_epi32_mask(tBits, half) |
            _mm512_cmpeq_epi32_mask(tBits, _mm512_sub_epi32(half, _mm512_set1_epi32(1 << 23))));
  }
  unsure |= bad;
  return r;
}

// Lanes of `redo` replaced by value(lane).
template <typename Value>
[[gnu::noinline]] V Redo(__mmask8 redo, V x, Value value) {
  alignas(64) double out[8];
  _mm512_store_pd(out, x);
  for (int lane = 0; lane < 8; ++lane)
    if (redo >> lane & 1) out[lane] = value(lane);
  return _mm512_load_pd(out);
}

// Orientation, coherence and edge energy of the 8 pixels at (i, j..j+7)
// from their window sums (in vectors: the derivatives and tensor 1.4x faster
// than per lane with libm's atan2).
void FinishBlock(const WindowSums& sums, const float* const* gx, const float* const* gy, int i, int j, int rows,
                 int cols, float* orientation, float* coherence, float* energy) {
  alignas(64) float fj[8], fd[8];
  _mm256_store_ps(fj, _mm512_cvtpd_ps(sums.jxy));
  _mm256_store_ps(fd, _mm512_cvtpd_ps(sums.d));
  // The arguments are within 2^-53 of the extended ones, so atan2 moves by
  // at most 2^-53 each, and Atan2 adds 2^-50: 2^-46 is ample.
  const V theta = _mm512_add_pd(
      _mm512_mul_pd(Set(0.5), Atan2(_mm512_add_pd(_mm512_add_pd(sums.jxy, sums.jxy), Set(0.001)),
                                    _mm512_add_pd(sums.d, Set(0.001)))),
      Set(std::numbers::pi / 2));
  V o = RoundToFloat(theta);
  const __mmask8 oRedo = Straddles(theta, Set(0x1p-46)) | _mm512_cmp_pd_mask(theta, theta, _CMP_UNORD_Q);
  if (oRedo) o = Redo(oRedo, o, [&](int lane) { return OrientationFromSums(fj[lane], fd[lane]); });
  _mm256_storeu_ps(orientation, _mm512_cvtpd_ps(o));

  // (Q^2 + P^2) / S^2 with P = 2 Jxy: three roundings, 2^-49 is ample.
  const V p = _mm512_add_pd(sums.jxy, sums.jxy);
  const V ratio = _mm512_div_pd(_mm512_fmadd_pd(sums.d, sums.d, _mm512_mul_pd(p, p)), _mm512_mul_pd(sums.s, sums.s));
  const __mmask8 some = _mm512_cmp_pd_mask(sums.s, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  V c = _mm512_maskz_mov_pd(some, RoundToFloat(ratio));
  const __mmask8 cRedo = (Straddles(ratio, _mm512_mul_pd(ratio, Set(0x1p-49))) | sums.tinyJxy) & some;
  if (cRedo) c = Redo(cRedo, c, [&](int lane) { return CoherenceAt(gx, gy, i, j + lane, rows, cols); });
  _mm256_storeu_ps(coherence, _mm512_cvtpd_ps(c));

  // (gx^2 + gy^2) (1 - coherence): the squares exact, three roundings.
  const V x = LoadFloats(gx[i] + j), y = LoadFloats(gy[i] + j);
  const V e = _mm512_mul_pd(_mm512_fmadd_pd(x, x, _mm512_mul_pd(y, y)), _mm512_sub_pd(Set(1.0), c));
  V er = RoundToFloat(e);
  const __mmask8 eRedo = Straddles(e, _mm512_abs_pd(_mm512_mul_pd(e, Set(0x1p-50))));
  if (eRedo) {
    alignas(64) float cv[8];
    _mm256_store_ps(cv, _mm512_cvtpd_ps(c));
    er = Redo(eRedo, er, [&](int lane) { return EdgeEnergyAt(gx[i][j + lane], gy[i][j + lane], cv[lane]); });
  }
  _mm256_storeu_ps(energy, _mm512_cvtpd_ps(er));
}

}  // namespace

void TensorRows(const float* const* gx, const float* const* gy, int rows, int cols, int rowFirst, int rowLast, int first,
                int last, float* const* orientation, float* const* coherence, float* const* energy) {
  const V zero = _mm512_setzero_pd();
  for (int i = rowFirst; i < rowLast; ++i) {
    const float* rx[5];
    const float* ry[5];
    for (int k = 0; k < 5; ++k) {
      rx[k] = gx[ReflectIndex(i + k - 2, rows)];
      ry[k] = gy[ReflectIndex(i + k - 2, rows)];
    }
    // One block at a time: running several side by side gained nothing.
    for (int block = first; block < last; block += 16) {
      // The last block ends at `last`, recomputing a few pixels alike.
      const int j = std::min(block, last - 16);
      // Jxy by fused multiply-adds in float, 16 lanes a step, checked by
      // FusedStep (the derivatives and tensor 1.1x faster than in double);
      // D and S in double with their checks.
      F jxy = _mm512_setzero_ps();
      __mmask16 unsure = 0;
      V d[2] = {zero, zero}, s[2] = {zero, zero};
      for (int k = 0; k < 5; ++k) {
        for (int l = -2; l <= 2; ++l) {
          const F x = _mm512_loadu_ps(rx[k] + j + l), y = _mm512_loadu_ps(ry[k] + j + l);
          jxy = FusedStep(jxy, x, y, unsure);
          AddSquares(d[0], s[0], _mm512_cvtps_pd(_mm512_castps512_ps256(x)), _mm512_cvtps_pd(_mm512_castps512_ps256(y)));
          AddSquares(d[1], s[1], _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1)),
                     _mm512_cvtps_pd(_mm512_extractf32x8_ps(y, 1)));
        }
      }
      // A tiny Jxy could make P differ from 2 Jxy (see WindowSums).
      const F magnitude = _mm512_abs_ps(jxy);
      unsure |= _mm512_cmp_ps_mask(magnitude, SetF(0x1p-90f), _CMP_LT_OQ) &
                _mm512_cmp_ps_mask(magnitude, _mm512_setzero_ps(), _CMP_NEQ_UQ);
      for (int h = 0; h < 2; ++h) {
        const int jh = j + 8 * h;
        WindowSums sums;
        if (unsure >> (8 * h) & 0xFF) {
          sums = CheckedSums(rx, ry, jh);
        } else {
          sums.jxy = _mm512_cvtps_pd(h == 0 ? _mm512_castps512_ps256(jxy) : _mm512_extractf32x8_ps(jxy, 1));
          sums.d = d[h];
          sums.s = s[h];
          sums.tinyJxy = 0;
        }
        FinishBlock(sums, gx, gy, i, jh, rows, cols, orientation[i] + jh, coherence[i] + jh, energy[i] + jh);
      }
    }
  }
}

}  // namespace sd::fast
