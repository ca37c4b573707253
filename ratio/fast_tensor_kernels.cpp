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

}  // namespace sd::fast
