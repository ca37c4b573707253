// AVX-512 kernel of the fast smoothing; see fast_smooth_kernels.h,
// fast_vector.h and BoundedBlock below for why the results are exact.
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ratio/fast_smooth_kernels.h"

#include <algorithm>
#include <cmath>

#include "core/reflect_index.h"
#include "ratio/fast_vector.h"
#include "ratio/structure_tensor.h"

namespace sd::fast {
namespace {

constexpr int kRadius = 3;
constexpr int kSide = 2 * kRadius + 1;
constexpr int kTaps = kSide * kSide;
constexpr int kCentre = kTaps / 2;

// The widths of LocalKernelWidths for 8 pixels, squared; lanes in doubt
// recomputed (vectorised, rather than per lane).
void Widths(const float* e, const float* coh, float energyScale, V& along2, V& across2) {
  const V coherence = LoadFloats(coh);
  // energy x (1 / scale), + 1, radius / that: within 2^-50 of the extended
  // value; the across width adds no more (terms of one sign when coh <= 1).
  const V share = energyScale > 0 ? _mm512_mul_pd(LoadFloats(e), Set(1.0 / energyScale)) : _mm512_setzero_pd();
  const V a = _mm512_div_pd(Set(kRadius), _mm512_add_pd(share, Set(1.0)));
  __mmask8 sure = _mm512_cmp_pd_mask(share, _mm512_setzero_pd(), _CMP_GE_OQ) &
                  _mm512_cmp_pd_mask(coherence, Set(1.0), _CMP_LE_OQ);
  // 2^-49 relative is below 16 ulps of a double.
  V along = RoundFar<4>(a, sure);
  const V c = _mm512_add_pd(_mm512_mul_pd(_mm512_sub_pd(Set(1.0), coherence), along), Set(0.001));
  V across = RoundFar<4>(c, sure);
  const __mmask8 unsure = static_cast<__mmask8>(~sure);
  if (unsure) [[unlikely]] {
    alignas(64) double al[8], ac[8];
    _mm512_store_pd(al, along);
    _mm512_store_pd(ac, across);
    for (int lane = 0; lane < 8; ++lane) {
      if (!(unsure >> lane & 1)) continue;
      const KernelWidths w = LocalKernelWidths(e[lane], energyScale, coh[lane], kRadius);
      al[lane] = w.along;
      ac[lane] = w.across;
    }
    along = _mm512_load_pd(al);
    across = _mm512_load_pd(ac);
  }
  along2 = _mm512_mul_pd(along, along);  // exact: a float squared fits a double
  across2 = _mm512_mul_pd(across, across);
}

// cos(-theta), sin(-theta) as floats for 8 pixels (vectorised, rather than
// libm per lane).
void Rotations(const float* theta, V& c, V& s) {
  V sine, cosine;
  SinCos(_mm512_xor_pd(LoadFloats(theta), Set(-0.0)), sine, cosine);
  // 2^-46 relative is below 128 ulps of a double; below 2^-40 the absolute
  // 2^-100 could matter, and the lane is redone.
  __mmask8 sure = _mm512_cmp_pd_mask(_mm512_abs_pd(cosine), Set(0x1p-40), _CMP_GE_OQ) &
                  _mm512_cmp_pd_mask(_mm512_abs_pd(sine), Set(0x1p-40), _CMP_GE_OQ);
  c = RoundFar<7>(cosine, sure);
  s = RoundFar<7>(sine, sure);
  const __mmask8 redo = static_cast<__mmask8>(~sure);
  if (redo) [[unlikely]] {
    alignas(64) double cv[8], sv[8];
    _mm512_store_pd(cv, c);
    _mm512_store_pd(sv, s);
    for (int lane = 0; lane < 8; ++lane) {
      if (!(redo >> lane & 1)) continue;
      const KernelRotation exact = RotationOf(theta[lane]);
      cv[lane] = exact.c;
      sv[lane] = exact.s;
    }
    c = _mm512_load_pd(cv);
    s = _mm512_load_pd(sv);
  }
}

// float(a + b) of exact products, as in the kernel offsets.
[[gnu::always_inline]] inline V RoundedSum(V a, V b, __mmask8& redo) {
  const V x = _mm512_add_pd(a, b);
  const __mmask8 doubtful = Doubtful(x);
  if (doubtful) redo |= Inexact(doubtful, x, a, b);
  return RoundToFloat(x);
}

// What one 8-pixel half of a block needs to build its kernels.
struct Half {
  V along2, across2, c, s;
  // Whether x c - y s and x s + y c are exact in double in every lane: when
  // c and s are 0 or at least 2^-27, all their multiples up to 3 are
  // multiples of 2^-50 below 8, and so are the sums. Only orientations
  // within 2^-27 of 0 (cut to a float) fail this.
  bool exactOffsets;
};

// The half of the squared widths and the rotation given.
Half HalfFrom(V along2, V across2, V c, V s) {
  Half h;
  h.along2 = along2;
  h.across2 = across2;
  h.c = c;
  h.s = s;
  const auto coarse = [](V x) {
    const V magnitude = _mm512_abs_pd(x);
    return _mm512_cmp_pd_mask(magnitude, Set(0x1p-27), _CMP_GE_OQ) |
           _mm512_cmp_pd_mask(magnitude, _mm512_setzero_pd(), _CMP_EQ_OQ);
  };
  h.exactOffsets = (coarse(h.c) & coarse(h.s)) == 0xFF;
  return h;
}

Half HalfOf(const float* theta, const float* e, const float* coh, float energyScale) {
  V along2, across2, c, s;
  Widths(e, coh, energyScale, along2, across2);
  Rotations(theta, c, s);
  return HalfFrom(along2, across2, c, s);
}

// The reciprocals of a half's squared widths, which Weight needs (two
// divisions that the bounded path does without).
struct Reciprocals {
  V along2, across2;
};
Reciprocals ReciprocalsOf(const Half& h) {
  return {_mm512_div_pd(Set(1.0), h.along2), _mm512_div_pd(Set(1.0), h.across2)};
}

// The weight of BuildLocalKernel at offsets (x, y) before the normalisation,
// for the 8 pixels of `h` (with r its reciprocals), from the squares uu and vv
// of the offsets' floats u and v (exact in double): doubles that round to
// the weights' floats. `redo` marks lanes to recompute.
V WeightOfSquares(const Half& h, const Reciprocals& r, V uu, V vv, int x, int y, __mmask8 redo) {
  // Multiplying by the reciprocals instead of dividing (a division costs as
  // much as the whole exponential) adds 2^-53 of error per term: the
  // argument stays within 2^-51 |arg| of the extended one.
  // -(a b) - c in one rounding errs less than in two.
  const V arg = _mm512_fnmsub_pd(uu, r.along2, _mm512_mul_pd(vv, r.across2));
  // Below -104.5 the weight is under half the smallest float: 0.
  const __mmask8 live = _mm512_cmp_pd_mask(arg, Set(-104.5), _CMP_GE_OQ);
  V w = _mm512_setzero_pd();
  if (live) {
    const V e = Exp(_mm512_max_pd(arg, Set(-105.0)));
    // The argument is within |arg| 2^-51 of the extended one, exp within
    // 2^-50: 2^-42 relative, below 2^11 ulps of e, covers both for |arg| <=
    // 105. Weights below the normal floats (a few in a thousand) take the
    // general check. (The argument is fused and the weights are left in
    // double: fewer steps.)
    redo |= NearMidpoint(e, 1 << 11) & live;
    const __mmask8 subnormal = _mm512_cmp_pd_mask(e, Set(0x1p-126), _CMP_LT_OQ) & live;
    if (subnormal) redo |= Straddles(e, _mm512_mul_pd(e, Set(0x1p-42))) & subnormal;
    // Left in double: Join rounds it to the same float.
    w = _mm512_maskz_mov_pd(live, e);
  }
  if (redo) [[unlikely]] {
    alignas(64) double wv[8], a2[8], c2[8], cv[8], sv[8];
    _mm512_store_pd(wv, w);
    _mm512_store_pd(a2, h.along2);
    _mm512_store_pd(c2, h.across2);
    _mm512_store_pd(cv, h.c);
    _mm512_store_pd(sv, h.s);
    for (int lane = 0; lane < 8; ++lane) {
      const KernelRotation rotation{static_cast<float>(cv[lane]), static_cast<float>(sv[lane])};
      if (redo >> lane & 1) wv[lane] = LocalKernelWeight(x, y, rotation, a2[lane], c2[lane]);
    }
    w = _mm512_load_pd(wv);
  }
  return w;
}

// k x, exact in double for |k| <= 3 and x a float.
V Times(int k, V x) { return _mm512_mul_pd(Set(k), x); }

// The same weight for offsets (x, y) of any half: u = x c - y s and v = x s
// + y c from their exact products, rounded to float.
V Weight(const Half& h, const Reciprocals& r, int x, int y) {
  __mmask8 redo = 0;
  const V xc = Times(x, h.c), xs = Times(x, h.s), yc = Times(y, h.c), ys = Times(y, h.s);
  V u, v;
  if (h.exactOffsets) {
    u = RoundToFloat(_mm512_sub_pd(xc, ys));
    v = RoundToFloat(_mm512_add_pd(xs, yc));
  } else {
    u = RoundedSum(xc, _mm512_xor_pd(ys, Set(-0.0)), redo);
    v = RoundedSum(xs, yc, redo);
  }
  return WeightOfSquares(h, r, _mm512_mul_pd(u, u), _mm512_mul_pd(v, v), x, y, redo);
}

// The tap before the centre whose u is tap t's v: v = x s + y c of tap (x,
// y) is u of tap (y, -x), or minus u of (-y, x), whichever comes first.
constexpr int Turned(int t) {
  const int x = t % kSide - kRadius, y = t / kSide - kRadius;
  const int turned = (-x + kRadius) * kSide + (y + kRadius);
  return turned <= kCentre ? turned : kTaps - 1 - turned;
}

// u = x c - y s of the taps before the centre for the 16 pixels of low and
// high (both with exactOffsets), as the straightforward code rounds it: the
// exact value (exact in double) rounded to float once. Where |y| <= 2, y s
// is a float and one fused step x c - y s rounds once; where |x| <= 2, x c
// is. Only the two corners |x| = |y| = 3 go through double, not all 24.
void TapOffsets(const Half& low, const Half& high, F (&u)[kCentre]) {
  const F c = Join(low.c, high.c), s = Join(low.s, high.s);
  const F sTimes[3] = {_mm512_setzero_ps(), s, _mm512_add_ps(s, s)};  // |y| s, exact
  const F cTimes[3] = {_mm512_setzero_ps(), c, _mm512_add_ps(c, c)};  // |x| c, exact
#pragma GCC unroll 24
  for (int t = 0; t < kCentre; ++t) {
    const int x = t % kSide - kRadius, y = t / kSide - kRadius;  // y <= 0
    if (y > -kRadius) {
      u[t] = _mm512_fmadd_ps(SetF(static_cast<float>(x)), c, sTimes[-y]);
    } else if (x > -kRadius && x < kRadius) {
      const F xc = x < 0 ? _mm512_sub_ps(_mm512_setzero_ps(), cTimes[-x]) : cTimes[x];
      u[t] = _mm512_fmadd_ps(SetF(static_cast<float>(-y)), s, xc);
    } else {
      u[t] = Join(_mm512_sub_pd(Times(x, low.c), Times(y, low.s)), _mm512_sub_pd(Times(x, high.c), Times(y, high.s)));
    }
  }
}

// acc + byte * weight for the lanes of `redo`, as the straightforward code
// computes it.
[[gnu::noinline]] F RedoAccumulate(__mmask16 redo, F rounded, F acc, F bytes, F weight) {
  alignas(64) float out[16], a[16], b[16], w[16];
  _mm512_store_ps(out, rounded);
  _mm512_store_ps(a, acc);
  _mm512_store_ps(b, bytes);
  _mm512_store_ps(w, weight);
  for (int lane = 0; lane < 16; ++lane) {
    if (!(redo >> lane & 1)) continue;
    out[lane] = static_cast<float>(static_cast<long double>(a[lane]) +
                                   static_cast<long double>(b[lane]) * static_cast<long double>(w[lane]));
  }
  return _mm512_load_ps(out);
}

// The kernel is point-symmetric to the bit: the offsets (x, y) and (-x, -y)
// give u and v of opposite sign, the same squares and so the same weight; the
// centre's weight is exp(-0) = 1. So only the taps before the centre are
// built (half the work), and tap t uses weights[Mirror(t)].
constexpr int Mirror(int t) { return t <= kCentre ? t : kTaps - 1 - t; }

// The normalised kernels of the pixels of `low` and `high` (lanes 0..7 and
// 8..15), each weight as the straightforward code rounds it, for the taps up
// to the centre. Only the halves with lanes in `needed` are built (a half's
// kernels cost about as much as all the rest of its smoothing); the others'
// weights are left 0.
void ExactWeights(const Half& low, const Half& high, __mmask16 needed, F (&weights)[kCentre + 1]) {
  const Reciprocals lowReciprocals = ReciprocalsOf(low), highReciprocals = ReciprocalsOf(high);
  if (low.exactOffsets && high.exactOffsets) {
    // The offsets of 16 pixels in float steps, each square formed once
    // (rather than the offsets in double per tap).
    F u[kCentre];
    TapOffsets(low, high, u);
    // The weights of half h (lanes 8 part .. 8 part + 7) into w, or zeros if
    // the half has no lane in `needed`.
    const auto weightsOf = [&](const Half& h, const Reciprocals& r, bool any, int part, V (&w)[kCentre]) {
      V squares[kCentre];
      for (int t = 0; t < kCentre; ++t) {
        const V ut = _mm512_cvtps_pd(part == 0 ? _mm512_castps512_ps256(u[t]) : _mm512_extractf32x8_ps(u[t], 1));
        squares[t] = _mm512_mul_pd(ut, ut);
      }
      for (int t = 0; t < kCentre; ++t) {
        w[t] = any ? WeightOfSquares(h, r, squares[t], squares[Turned(t)], t % kSide - kRadius, t / kSide - kRadius, 0)
                   : _mm512_setzero_pd();
      }
    };
    V lowWeights[kCentre], highWeights[kCentre];
    weightsOf(low, lowReciprocals, needed & 0xFF, 0, lowWeights);
    weightsOf(high, highReciprocals, needed >> 8, 1, highWeights);
    for (int t = 0; t < kCentre; ++t) weights[t] = Join(lowWeights[t], highWeights[t]);
  } else {
    for (int t = 0; t < kCentre; ++t) {
      const int x = t % kSide - kRadius, y = t / kSide - kRadius;
      weights[t] = Join(needed & 0xFF ? Weight(low, lowReciprocals, x, y) : _mm512_setzero_pd(),
                        needed >> 8 ? Weight(high, highReciprocals, x, y) : _mm512_setzero_pd());
    }
  }
  weights[kCentre] = SetF(1.0f);
  // Float weights added to a float sum: the exact sum fits the extended
  // significand unless one term is below 2^-40 of the other, and then it
  // lies too close to the larger float to be near a midpoint; so the float
  // addition rounds as the straightforward code does.
  F sum = _mm512_setzero_ps();
  for (int t = 0; t < kTaps; ++t) sum = _mm512_add_ps(sum, weights[Mirror(t)]);
  // float / float: the extended quotient (64 >= 2 x 24 + 2 bits) rounds to
  // the float the float division gives. The sum is at least 1.
  for (int t = 0; t <= kCentre; ++t) weights[t] = _mm512_div_ps(weights[t], sum);
}

// The lanes of `lanes` whose byte x weight (exact in double) lies on a float
// midpoint or below the normal floats.
[[gnu::noinline]] __mmask16 ProductsOnMidpoints(__mmask16 lanes, F bytes, F weights) {
  const V low = _mm512_mul_pd(_mm512_cvtps_pd(_mm512_castps512_ps256(bytes)),
                              _mm512_cvtps_pd(_mm512_castps512_ps256(weights)));
  const V high = _mm512_mul_pd(_mm512_cvtps_pd(_mm512_extractf32x8_ps(bytes, 1)),
                               _mm512_cvtps_pd(_mm512_extractf32x8_ps(weights, 1)));
  return lanes & static_cast<__mmask16>(Doubtful(low) | Doubtful(high) << 8);
}

// The truncated weighted sums of 16 lanes, as the straightforward code
// rounds them, with bytes(t) the lanes' bytes under tap t.
//
// acc + byte x weight, both non-negative: the exact value (byte x weight has
// 32 bits) fits the extended significand unless the two terms lie 2^32
// (weight term smaller) or 2^40 (acc smaller) apart. In the first case it is
// too close to acc to be near a float midpoint; in the second the extended
// rounding can drop acc and leave the product on a midpoint that the exact
// value lies just above. That takes a product on a float midpoint (or below
// the normal floats): any other product, a 32-bit number, lies at least
// 2^-31 of itself from every midpoint. So lanes with 0 < acc < 2^-62 of the
// result and such a product are redone. (A kernel whose earliest weights are
// far below its later ones has many steps of the first kind, too many to
// redo them all.)
template <typename Bytes>
__m512i ExactSums(const F (&weights)[kCentre + 1], Bytes bytes) {
  const F zero = _mm512_setzero_ps();
  F acc = zero;
#pragma GCC unroll 49
  for (int t = 0; t < kTaps; ++t) {
    const F b = bytes(t);
    const F weight = weights[Mirror(t)];
    F next = _mm512_fmadd_ps(b, weight, acc);
    const __mmask16 suspect = _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(acc, zero, _CMP_NEQ_UQ),
                                                      _mm512_mul_ps(acc, SetF(0x1p62f)), next, _CMP_LT_OQ);
    if (suspect) [[unlikely]] {
      const __mmask16 onMidpoint = ProductsOnMidpoints(suspect, b, weight);
      if (onMidpoint) next = RedoAccumulate(onMidpoint, next, acc, b, weight);
    }
    acc = next;
  }
  // Truncated toward zero.
  return _mm512_cvttps_epi32(acc);
}

// The 16 result bytes of the pixels of `low` and `high` at columns j..j+15,
// every step as the straightforward code rounds it; in[k] is the row of
// offset k - kRadius.
__m128i ExactBlock(const Half& low, const Half& high, const std::uint8_t* const* in, int j) {
  F weights[kCentre + 1];
  ExactWeights(low, high, 0xFFFF, weights);
  // The byte keeps the low 8 bits of the truncated sum.
  return _mm512_cvtepi32_epi8(ExactSums(weights, [&](int t) {
    return LoadBytesF(in[t / kSide] + j + t % kSide - kRadius);
  }));
}

// Pixels of one row whose bounded results were in doubt, gathered so that
// their exact kernels are built 16 at a time however they lie in the row (on
// photographs about one pixel in ten, most blocks holding a few).
class DoubtfulPixels {
 public:
  DoubtfulPixels(const std::uint8_t* const* in, std::uint8_t* out) : in_(in), out_(out) {}

  // Adds the pixels of `lanes` at columns j..j+15, whose kernels' widths and
  // rotations are those of low and high (no need to find them again).
  void Add(int j, __mmask16 lanes, const Half& low, const Half& high) {
    alignas(64) double along2[16], across2[16], c[16], s[16];
    const auto store = [](double* to, V lowLanes, V highLanes) {
      _mm512_store_pd(to, lowLanes);
      _mm512_store_pd(to + 8, highLanes);
    };
    store(along2, low.along2, high.along2);
    store(across2, low.across2, high.across2);
    store(c, low.c, high.c);
    store(s, low.s, high.s);
    for (; lanes; lanes &= lanes - 1) {
      const int l = __builtin_ctz(lanes);
      column_[count_] = j + l;
      along2_[count_] = along2[l];
      across2_[count_] = across2[l];
      c_[count_] = c[l];
      s_[count_] = s[l];
      if (++count_ == 16) Finish();
    }
  }

  // Writes the exact results of the pixels added since the last call.
  void Finish() {
    if (count_ == 0) return;
    for (int l = count_; l < 16; ++l) {  // unused lanes repeat the first
      column_[l] = column_[0];
      along2_[l] = along2_[0];
      across2_[l] = across2_[0];
      c_[l] = c_[0];
      s_[l] = s_[0];
    }
    const auto half = [&](int first) {
      return HalfFrom(_mm512_load_pd(along2_ + first), _mm512_load_pd(across2_ + first), _mm512_load_pd(c_ + first),
                      _mm512_load_pd(s_ + first));
    };
    F weights[kCentre + 1];
    ExactWeights(half(0), half(8), count_ > 8 ? 0xFFFF : 0x00FF, weights);
    // Each lane's 7 bytes of kernel row k in one 8-byte load (the rows are
    // padded by 4 mirrored bytes, so j + 4 is inside), spread over the taps
    // by shifts.
    const __m256i columnsLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column_));
    const __m256i columnsHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column_ + 8));
    __m512i rowLow = _mm512_setzero_si512(), rowHigh = _mm512_setzero_si512();
    const __m512i sums = ExactSums(weights, [&](int t) {
      const int k = t / kSide, x = t % kSide;
      if (x == 0) {
        rowLow = _mm512_i32gather_epi64(columnsLow, in_[k] - kRadius, 1);
        rowHigh = _mm512_i32gather_epi64(columnsHigh, in_[k] - kRadius, 1);
      }
      const auto tap = [&](__m512i row) {
        return _mm512_cvtepi64_epi32(_mm512_and_si512(_mm512_srli_epi64(row, 8 * x), _mm512_set1_epi64(0xFF)));
      };
      return _mm512_cvtepi32_ps(_mm512_inserti64x4(_mm512_castsi256_si512(tap(rowLow)), tap(rowHigh), 1));
    });
    alignas(64) std::int32_t value[16];
    _mm512_store_si512(value, sums);
    for (int l = 0; l < count_; ++l) out_[column_[l]] = static_cast<std::uint8_t>(value[l]);
    count_ = 0;
  }

 private:
  const std::uint8_t* const* in_;
  std::uint8_t* out_;
  int count_ = 0;
  int column_[16];
  alignas(64) double along2_[16], across2_[16], c_[16], s_[16];
};

// The same 16 bytes as ExactBlock, found without repeating its roundings,
// where that can be proven: the lanes where it cannot are set in `doubt`
// (their bytes are meaningless). Both halves need exactOffsets.
//
// Why it is sound. Let T be the exact weighted mean sum(b W) / sum(W) of the
// bytes b with the exact weights W = exp(-u^2 / along^2 - v^2 / across^2) of
// the straightforward code's own float offsets u, v and widths. That code
// rounds every weight (and its exponent's argument, its sum, quotient and
// running sum) with relative error u0 = 2^-24 or less, all terms positive,
// so its sum lies within (49 + 51) u0 T of T: below 1.6e-3 for T <= 255.
// Here the same u and v (exact, as in Weight), the argument in float (five
// roundings, counting the reciprocals': within 5.01 u0 |arg|) and ExpF
// (2^-21) give weights w' = W (1 + d) with |d| <= 2^-21 + 5.01 u0 |arg|.
// Their exact mean M differs from T by sum((b - T)(w' - W)) / sum(w') <=
// 255 (2^-21 + 5.01 u0 A), where A, the w'-weighted mean of |arg|, is at
// most 2.12 (the largest of 48 a e^-a / (1 + 48 e^-a)): under 2.9e-4. The
// float sums and the quotient add at most 30 u0 M. So with B = 1e-5 T' +
// 4e-4 (rounding of T' +- B included) the straightforward sum lies in
// [T' - B, T' + B] and, where both ends have the same integer part,
// truncates to it. In doubt are only results within about 3e-3 of a whole
// number: on photographs about one pixel in ten, nearly all in
// neighbourhoods of one value (but for taps of tiny weight).
__m128i BoundedBlock(const Half& low, const Half& high, const std::uint8_t* const* in, int j, __mmask16& doubt) {
  // The offsets' floats u, each square formed once: v of tap t is u of
  // Turned(t), up to sign.
  F square[kCentre];
  TapOffsets(low, high, square);
#pragma GCC unroll 24
  for (int t = 0; t < kCentre; ++t) square[t] = _mm512_mul_ps(square[t], square[t]);
  const F inverseAlong2 = _mm512_div_ps(SetF(1.0f), Join(low.along2, high.along2));
  const F inverseAcross2 = _mm512_div_ps(SetF(1.0f), Join(low.across2, high.across2));
  // Two running sums each, for shorter chains: half the weight total and
  // the weighted bytes (each weight counts for its tap and the mirrored one).
  F half[2] = {_mm512_setzero_ps(), _mm512_setzero_ps()};
  F weighted[2] = {LoadBytesF(in[kRadius] + j), _mm512_setzero_ps()};
  // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 24
  for (int t = 0; t < kCentre; ++t) {
    const int x = t % kSide - kRadius, y = t / kSide - kRadius;
    // Below -87 the weight is under 2^-125 of the centre's: e^-87 for it
    // changes no bound.
    const F arg = _mm512_fnmsub_ps(square[t], inverseAlong2, _mm512_mul_ps(square[Turned(t)], inverseAcross2));
    const F w = ExpF(_mm512_max_ps(arg, SetF(-87.0f)));
    const __m512i pair = _mm512_add_epi32(
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[y + kRadius] + j + x))),
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[kRadius - y] + j - x))));
    half[t & 1] = _mm512_add_ps(half[t & 1], w);
    weighted[t & 1] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(pair), w, weighted[t & 1]);
  }
  const F total = _mm512_fmadd_ps(SetF(2.0f), _mm512_add_ps(half[0], half[1]), SetF(1.0f));
  const F mean = _mm512_div_ps(_mm512_add_ps(weighted[0], weighted[1]), total);
  const F bound = _mm512_fmadd_ps(mean, SetF(1e-5f), SetF(4e-4f));
  const __m512i below = _mm512_cvttps_epi32(_mm512_max_ps(_mm512_sub_ps(mean, bound), _mm512_setzero_ps()));
  const __m512i above = _mm512_cvttps_epi32(_mm512_add_ps(mean, bound));
  doubt = _mm512_cmpneq_epi32_mask(below, above);
  return _mm512_cvtepi32_epi8(above);
}

}  // namespace

void SmoothRows(const std::uint8_t* const* input, int rows, int rowFirst, int rowLast, int first, int last,
                const float* const* orientation, const float* const* coherence, const float* const* energy,
                float energyScale, std::uint8_t* const* result) {
  for (int i = rowFirst; i < rowLast; ++i) {
    const std::uint8_t* in[kSide];
    for (int k = 0; k < kSide; ++k) in[k] = input[ReflectIndex(i + k - kRadius, rows)];
    DoubtfulPixels doubtful(in, result[i]);
    for (int block = first; block < last; block += 16) {
      // The last block ends at `last`, recomputing a few pixels alike.
      const int j = std::min(block, last - 16);
      const Half low = HalfOf(orientation[i] + j, energy[i] + j, coherence[i] + j, energyScale);
      const Half high = HalfOf(orientation[i] + j + 8, energy[i] + j + 8, coherence[i] + j + 8, energyScale);
      if (!(low.exactOffsets && high.exactOffsets)) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(result[i] + j), ExactBlock(low, high, in, j));
        continue;
      }
      __mmask16 doubt;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(result[i] + j), BoundedBlock(low, high, in, j, doubt));
      // The doubtful bytes are overwritten later: by doubtful, after this
      // store and after any store of an overlapping last block.
      if (doubt) doubtful.Add(j, doubt, low, high);
    }
    doubtful.Finish();
  }
}

}  // namespace sd::fast
