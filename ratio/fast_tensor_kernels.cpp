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

#include "core/reflect_index.h"
#include "ratio/fast_smooth_kernels.h"
#include "ratio/fast_vector.h"
#include "ratio/structure_tensor.h"

namespace sd::fast {
namespace {

constexpr int kFilterReach = 4;
constexpr int kFilterSize = 2 * kFilterReach + 1;
constexpr int kWindowReach = 2;  // the tensor window is 5 x 5

// Blocks of 16 pixels that the derivative filters work on together: each
// running sum is a chain of dependent roundings, and interleaving blocks
// keeps the vector units busy.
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
  float* Slot(int r) {
    return data_.data() + static_cast<std::size_t>((r % kFilterSize + kFilterSize) % kFilterSize) * width_;
  }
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

int NextAboveSquares(const float* gx, const float* gy, int from, int n, float largest) {
  // x^2 and y^2 of floats are exact in double: their sum is rounded once,
  // with or without a fused multiply-add.
  const V limit = Set(largest);
  int j = from;
  for (; j + 8 <= n; j += 8) {
    const V x = LoadFloats(gx + j), y = LoadFloats(gy + j);
    const __mmask8 above = _mm512_cmp_pd_mask(_mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y)), limit,
                                              _CMP_GT_OQ);
    if (above != 0) return j + __builtin_ctz(above);
  }
  for (; j < n; ++j) {
    const double x = gx[j], y = gy[j];
    if (x * x + y * y > largest) return j;
  }
  return n;
}

int NextPossiblyAbove(const float* ex, const float* ey, int from, int n, float largest, double bound) {
  // (|ex| + bound)^2 + (|ey| + bound)^2 bounds the exact squared gradient;
  // its roundings in double take it down by less than 2^-48 of itself.
  const V limit = Set(largest), margin = Set(bound), grow = Set(1 + 0x1p-48);
  int j = from;
  for (; j + 8 <= n; j += 8) {
    const V x = _mm512_add_pd(_mm512_abs_pd(LoadFloats(ex + j)), margin);
    const V y = _mm512_add_pd(_mm512_abs_pd(LoadFloats(ey + j)), margin);
    const V square = _mm512_mul_pd(_mm512_add_pd(_mm512_mul_pd(x, x), _mm512_mul_pd(y, y)), grow);
    const __mmask8 above = _mm512_cmp_pd_mask(square, limit, _CMP_GT_OQ);
    if (above != 0) return j + __builtin_ctz(above);
  }
  for (; j < n; ++j) {
    const double x = std::fabs(static_cast<double>(ex[j])) + bound, y = std::fabs(static_cast<double>(ey[j])) + bound;
    if ((x * x + y * y) * (1 + 0x1p-48) > largest) return j;
  }
  return n;
}

void EstimateGradientRow(const std::uint8_t* const* input, int rows, int cols, int i, const float* p, const float* q,
                         float* columnP, float* columnQ, float* ex, float* ey) {
  // The column sums of the 9 rows around i, at columns -4 .. cols + 3.
  const std::uint8_t* in[kFilterSize];
  for (int a = 0; a < kFilterSize; ++a) in[a] = input[ReflectIndex(i + a - kFilterReach, rows)];
  const int width = cols + 2 * kFilterReach;
  for (int c = 0; c < width; c += 16) {
    const __mmask16 lanes = width - c >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (width - c)) - 1);
    F sumP = _mm512_setzero_ps(), sumQ = _mm512_setzero_ps();
    for (int a = 0; a < kFilterSize; ++a) {
      const F pixels =
          _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, in[a] + c - kFilterReach)));
      sumP = _mm512_fmadd_ps(pixels, SetF(p[a]), sumP);
      sumQ = _mm512_fmadd_ps(pixels, SetF(q[a]), sumQ);
    }
    _mm512_mask_storeu_ps(columnP + c, lanes, sumP);
    _mm512_mask_storeu_ps(columnQ + c, lanes, sumQ);
  }
  // The row sums: column c of the sums lies at c + 4.
  for (int j = 0; j < cols; j += 16) {
    const __mmask16 lanes = cols - j >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << (cols - j)) - 1);
    F x = _mm512_setzero_ps(), y = _mm512_setzero_ps();
    for (int b = 0; b < kFilterSize; ++b) {
      x = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(lanes, columnP + j + b), SetF(q[b]), x);
      y = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(lanes, columnQ + j + b), SetF(p[b]), y);
    }
    _mm512_mask_storeu_ps(ex + j, lanes, x);
    _mm512_mask_storeu_ps(ey + j, lanes, y);
  }
}

void GradientRows(const std::uint8_t* const* input, int rows, int cols, int rowFirst, int rowLast, int first,
                  int last, const float* kx, const float* ky, float* const* gx, float* const* gy) {
  // Zero weights leave a running sum unchanged (a float sum that starts at
  // +0 never becomes -0, and x + (+-0) = x otherwise). The tap where both
  // are zero is skipped; where one is, its fused step is kept: a branch per
  // step, and the loop over blocks left rolled, would keep the sums in
  // memory instead of registers.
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
  // 16 lanes a step and no checks (rather than double with midpoint
  // checks).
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
#pragma GCC unroll 8
        for (int b = 0; b < nb; ++b) sx[b] = sy[b] = _mm512_setzero_ps();
        for (int t = 0; t < count; ++t) {
          const Tap& tap = taps[t];
          const float* row = in[tap.k + kFilterReach] + j + tap.l;
          const F wx = SetF(tap.x), wy = SetF(tap.y);
#pragma GCC unroll 8
          for (int b = 0; b < nb; ++b) {
            const F pixels = _mm512_loadu_ps(row + 16 * b);
            sx[b] = _mm512_fmadd_ps(pixels, wx, sx[b]);
            sy[b] = _mm512_fmadd_ps(pixels, wy, sy[b]);
          }
        }
#pragma GCC unroll 8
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

// Lanes of `redo` replaced by value(lane).
template <typename Value>
[[gnu::noinline]] __m256 Redo(__mmask8 redo, __m256 x, Value value) {
  alignas(32) float out[8];
  _mm256_store_ps(out, x);
  for (int lane = 0; lane < 8; ++lane)
    if (redo >> lane & 1) out[lane] = value(lane);
  return _mm256_load_ps(out);
}

// The floats of x, as Straddles would check them: where no value within
// `error` of x rounds to another float, the float of x - error is that of x.
// `straddles` marks the other lanes (two conversions instead of five).
struct CheckedFloats {
  __m256 floats;
  __mmask8 straddles;
};
inline CheckedFloats RoundChecked(V x, V error) {
  const __m256 low = _mm512_cvtpd_ps(_mm512_sub_pd(x, error));
  const __m256 high = _mm512_cvtpd_ps(_mm512_add_pd(x, error));
  return {low, _mm256_cmpneq_epi32_mask(_mm256_castps_si256(low), _mm256_castps_si256(high))};
}

// Orientation, coherence and edge energy of the 8 pixels at (i, j..j+7)
// from their window sums (in vectors, rather than per lane with libm's
// atan2).
void FinishBlock(const WindowSums& sums, const float* const* gx, const float* const* gy, int i, int j, int rows,
                 int cols, float* orientation, float* coherence, float* energy) {
  // The arguments are within 2^-53 of the extended ones, so atan2 moves by
  // at most 2^-53 each, and Atan2 adds 2^-50: 2^-46 is ample.
  const V theta = _mm512_add_pd(
      _mm512_mul_pd(Set(0.5), Atan2(_mm512_add_pd(_mm512_add_pd(sums.jxy, sums.jxy), Set(0.001)),
                                    _mm512_add_pd(sums.d, Set(0.001)))),
      Set(std::numbers::pi / 2));
  CheckedFloats o = RoundChecked(theta, Set(0x1p-46));
  const __mmask8 oRedo = o.straddles | _mm512_cmp_pd_mask(theta, theta, _CMP_UNORD_Q);
  if (oRedo) {
    alignas(32) float fj[8], fd[8];
    _mm256_store_ps(fj, _mm512_cvtpd_ps(sums.jxy));
    _mm256_store_ps(fd, _mm512_cvtpd_ps(sums.d));
    o.floats = Redo(oRedo, o.floats, [&](int lane) { return OrientationFromSums(fj[lane], fd[lane]); });
  }
  _mm256_storeu_ps(orientation, o.floats);

  // (Q^2 + P^2) / S^2 with P = 2 Jxy: three roundings, 2^-49 is ample.
  const V p = _mm512_add_pd(sums.jxy, sums.jxy);
  const V ratio = _mm512_div_pd(_mm512_fmadd_pd(sums.d, sums.d, _mm512_mul_pd(p, p)), _mm512_mul_pd(sums.s, sums.s));
  const __mmask8 some = _mm512_cmp_pd_mask(sums.s, _mm512_setzero_pd(), _CMP_NEQ_UQ);
  const CheckedFloats c = RoundChecked(ratio, _mm512_mul_pd(ratio, Set(0x1p-49)));
  __m256 cf = _mm256_maskz_mov_ps(some, c.floats);
  const __mmask8 cRedo = (c.straddles | sums.tinyJxy) & some;
  if (cRedo) cf = Redo(cRedo, cf, [&](int lane) { return CoherenceAt(gx, gy, i, j + lane, rows, cols); });
  _mm256_storeu_ps(coherence, cf);

  // (gx^2 + gy^2) (1 - coherence): the squares exact, three roundings.
  const V x = LoadFloats(gx[i] + j), y = LoadFloats(gy[i] + j);
  const V e = _mm512_mul_pd(_mm512_fmadd_pd(x, x, _mm512_mul_pd(y, y)), _mm512_sub_pd(Set(1.0), _mm512_cvtps_pd(cf)));
  CheckedFloats er = RoundChecked(e, _mm512_abs_pd(_mm512_mul_pd(e, Set(0x1p-50))));
  if (er.straddles) {
    alignas(32) float cv[8];
    _mm256_store_ps(cv, cf);
    er.floats = Redo(er.straddles, er.floats,
                     [&](int lane) { return EdgeEnergyAt(gx[i][j + lane], gy[i][j + lane], cv[lane]); });
  }
  _mm256_storeu_ps(energy, er.floats);
}

// How the window sums are stepped quickly. Each gradient sample (x, y) is
// read by the 25 windows around it, so what depends on the sample alone is
// prepared once per sample (PrepareSamples): the product x y, and x^2 - y^2
// and x^2 + y^2 rounded to double (rather than the squares formed and
// checked at every step). A window step is then one
// double addition per sum, rounded to float, and a test that cannot miss a
// step where that float could differ from the straightforward one, which
// rounds the exact sum z of the float running sum and its extended-precision
// term to extended precision and then to float.
//
// Moderate samples: x and y each 0 or of magnitude in [2^-40, 2^40). Their
// squares and products are exact in double, multiples of 2^-126 and below
// 2^80. So are all running sums and all doubles formed from them (rounding to
// a grid of 2^-126 or coarser keeps a multiple of 2^-126, and one below
// 2^-102 is a float already): no sum is a subnormal float, none overflows,
// and P = 2 Jxy exactly (doubling commutes with every rounding). A window
// with any other sample is left to CheckedSums: the sample's prepared
// x^2 - y^2 is NaN, which the D sum carries to the end of the window.
//
// With a the double sum of a step, u its ulp and z the exact sum that the
// straightforward step rounds, float(ext(z)) equals float(a) (and the float
// that RoundFar makes of a) when no float midpoint lies within 2u of
// a and ext(z) does; or when a is no float midpoint and ext(z) is closer to
// it than some g that divides every float midpoint near a (the two cannot
// then lie on both sides of one). RoundFar<2> demands that no float
// midpoint lies within 3u of a: each window step is one double addition, and
// its rounding and test three integer operations (fewer than Veltkamp's
// splitting in three floating-point operations and the test in two more). A
// NaN D fails its limit test first.
//  * Jxy: z = j + x y, both doubles: |a - z| <= u/2, |ext(z) - z| <= u/2^11.
//  * S: h = double(x^2 + y^2) <= a, so ulp(h) <= u, and z = s + ext(x^2 +
//    y^2): |a - z| <= u/2 + ulp(h)/2 + ulp(h)/2^11 < 2u.
//  * D: h = double(x^2 - y^2), g = ulp(h). If h is exact, as Jxy. Otherwise
//    ext(x^2 - y^2) is within g (1/2 + 2^-11) of h. A float d on a grid finer
//    than g is below 2^-28 |h|, so |a| >= |h|/2, g <= 2u and ext(z) is within
//    2u of a. A d on a grid of g or more is a multiple of g, and so is d + h:
//    if that needs rounding it has 54 bits, so |d + h| >= 2^53 g > |h|, and
//    again ext(z) is within 2u. Otherwise a = d + h exactly, a multiple of g,
//    and ext(z) is less than g from it; the test then also needs |a| >=
//    2^-kCancellation |h| (h's `limit`), so |a| >= 2^25 g, and the float
//    midpoints near a (odd multiples of 2^-24 or 2^-25 times a's power of
//    two) are multiples of g too. Deeper cancellation with an inexact h is
//    rare: on a photograph, 7 blocks of 8 pixels in 10^4 fail a test of any
//    kind.
// A window where any step fails the test takes CheckedSums.
constexpr int kCancellation = 27;

// The prepared values of one row of samples, each of `count` elements.
struct SampleRow {
  double* product;     // x y
  double* difference;  // double(x^2 - y^2), NaN unless the sample is moderate
  double* limit;       // |difference| 2^-kCancellation, 0 if it is exact
  double* total;       // double(x^2 + y^2)
};

void PrepareSamples(const float* gx, const float* gy, int count, const SampleRow& out) {
  const auto moderate = [](V v) {
    const V magnitude = _mm512_abs_pd(v);
    return (_mm512_cmp_pd_mask(magnitude, Set(0x1p-40), _CMP_GE_OQ) &
            _mm512_cmp_pd_mask(magnitude, Set(0x1p40), _CMP_LT_OQ)) |
           _mm512_cmp_pd_mask(v, _mm512_setzero_pd(), _CMP_EQ_OQ);
  };
  for (int c = 0; c < count; c += 8) {
    const __mmask8 lanes = count - c >= 8 ? 0xFF : static_cast<__mmask8>((1u << (count - c)) - 1);
    const V x = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, gx + c));
    const V y = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(lanes, gy + c));
    const V xx = _mm512_mul_pd(x, x), yy = _mm512_mul_pd(y, y);
    const V difference = _mm512_sub_pd(xx, yy);
    const __mmask8 inexact = Inexact(0xFF, difference, xx, _mm512_sub_pd(_mm512_setzero_pd(), yy));
    _mm512_mask_storeu_pd(out.product + c, lanes, _mm512_mul_pd(x, y));
    _mm512_mask_storeu_pd(out.difference + c, lanes,
                          _mm512_mask_blend_pd(moderate(x) & moderate(y),
                                               Set(std::numeric_limits<double>::quiet_NaN()), difference));
    _mm512_mask_storeu_pd(out.limit + c, lanes,
                          _mm512_maskz_mul_pd(inexact, _mm512_abs_pd(difference), Set(1.0 / (1 << kCancellation))));
    _mm512_mask_storeu_pd(out.total + c, lanes, _mm512_add_pd(xx, yy));
  }
}

// The fast window sums of 8 pixels, and the lanes where every step passed
// its test (one mask per sum: three short chains).
struct FastSums {
  V jxy, d, s;
  __mmask8 jxyFar, dFar, sFar;
};

FastSums StartSums() {
  return {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), 0xFF, 0xFF, 0xFF};
}

// Adds the prepared sample at index `at` of `row` to the sums.
[[gnu::always_inline]] inline void AddPrepared(FastSums& f, const SampleRow& row, int at) {
  const V jn = _mm512_add_pd(f.jxy, _mm512_loadu_pd(row.product + at));
  const V dn = _mm512_add_pd(f.d, _mm512_loadu_pd(row.difference + at));
  const V sn = _mm512_add_pd(f.s, _mm512_loadu_pd(row.total + at));
  f.dFar = _mm512_mask_cmp_pd_mask(f.dFar, _mm512_abs_pd(dn), _mm512_loadu_pd(row.limit + at), _CMP_GE_OQ);
  f.jxy = RoundFar<2>(jn, f.jxyFar);
  f.d = RoundFar<2>(dn, f.dFar);
  f.s = RoundFar<2>(sn, f.sFar);
}

}  // namespace

void TensorRows(const float* const* gx, const float* const* gy, int rows, int cols, int rowFirst, int rowLast,
                int first, int last, float* const* orientation, float* const* coherence, float* const* energy,
                TensorScratch& scratch) {
  constexpr int kWindow = 2 * kWindowReach + 1;
  // Prepared rows in a ring of kWindow slots, row r in slot r mod kWindow: a
  // window's (mirrored) rows are kWindow consecutive ones at most. Column c
  // is at c - offset.
  const int offset = first - kWindowReach;
  const int width = last - first + 2 * kWindowReach;
  scratch.samples.resize(static_cast<std::size_t>(kWindow) * 4 * width);
  int slotRow[kWindow];
  std::fill(slotRow, slotRow + kWindow, -1);
  const auto slot = [&](int r) {
    double* base = scratch.samples.data() + static_cast<std::size_t>(r % kWindow) * 4 * width;
    const SampleRow row{base, base + width, base + 2 * width, base + 3 * width};
    if (slotRow[r % kWindow] != r) {
      PrepareSamples(gx[r] + offset, gy[r] + offset, width, row);
      slotRow[r % kWindow] = r;
    }
    return row;
  };
  for (int i = rowFirst; i < rowLast; ++i) {
    const float* rx[kWindow];
    const float* ry[kWindow];
    SampleRow samples[kWindow];
    for (int k = 0; k < kWindow; ++k) {
      const int r = ReflectIndex(i + k - kWindowReach, rows);
      rx[k] = gx[r];
      ry[k] = gy[r];
      samples[k] = slot(r);
    }
    for (int block = first; block < last; block += 16) {
      // The last block ends at `last`, recomputing a few pixels alike.
      const int j = std::min(block, last - 16);
      // Two blocks of 8 side by side: six independent chains of roundings
      // (separate variables, which stay in registers).
      FastSums low = StartSums(), high = StartSums();
      for (int k = 0; k < kWindow; ++k) {
        for (int l = -kWindowReach; l <= kWindowReach; ++l) {
          AddPrepared(low, samples[k], j + l - offset);
          AddPrepared(high, samples[k], j + 8 + l - offset);
        }
      }
      const FastSums sums[2] = {low, high};
      for (int h = 0; h < 2; ++h) {
        const int jh = j + 8 * h;
        const FastSums& f = sums[h];
        // A NaN D (a sample that is not moderate) fails the last test.
        const __mmask8 doubt = static_cast<__mmask8>(~(f.jxyFar & f.dFar & f.sFar));
        const WindowSums window = doubt ? CheckedSums(rx, ry, jh) : WindowSums{f.jxy, f.d, f.s, 0};
        FinishBlock(window, gx, gy, i, jh, rows, cols, orientation[i] + jh, coherence[i] + jh, energy[i] + jh);
      }
    }
  }
}

}  // namespace sd::fast
