// AVX-512 kernels of the fast colour stages; see fast_colour_kernels.h, and
// fast_vector.h for the checks that keep the results exact.
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ratio/fast_colour_kernels.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "ratio/fast_vector.h"

namespace sd::fast {
namespace {

// The colour transform of whole-number channels is a table look-up. In
// extended precision each product of a channel (8 bits) and a double
// constant (53 bits) is exact, and so are the sums: R/3 + G/3 + B/3 is
// (R + G + B) x 1/3 with a 63-bit product, V1 is (2B - R - G) x c1 and V2
// is (R - 2G) x c2 with 62-bit ones. So I, V1 and V2 depend only on R + G +
// B, 2B - R - G and R - 2G, and each is that exact product rounded once to
// float, which ColourComponents of (sum, 0, 0) gives as well.
constexpr int kSumCount = 3 * 255 + 1;     // R + G + B: 0..765
constexpr int kV1Offset = 2 * 255;         // 2B - R - G: -510..510
constexpr int kV2Offset = 2 * 255;         // R - 2G: -510..255
constexpr int kV1Count = 2 * kV1Offset + 1;
constexpr int kV2Count = kV2Offset + 255 + 1;
struct ColourTables {
  float intensity[kSumCount];
  // I + 1 where that is a float, else NaN (a few sums, those with I < 1
  // among them, whose I + 1 needs more than 24 bits).
  float plusOne[kSumCount];
  float v1[kV1Count];
  float v2[kV2Count];
  // The hue where V2 = 0, which atan2 gives exactly (0 or pi): for V1 >= 0
  // and for V1 < 0 (then V1 <= -0.4, far from -0.00001), as a float and
  // truncated. Gray pixels are common and their hue lies near a float
  // boundary, so the check below would send them all to the scalar code.
  double flatHue[2];
  double flatWhole[2];
};

const ColourTables& Tables() {
  static const ColourTables tables = [] {
    ColourTables t{};
    for (int s = 0; s < kSumCount; ++s) {
      t.intensity[s] = ColourComponents(static_cast<float>(s), 0, 0).intensity;
      const double plusOne = static_cast<double>(t.intensity[s]) + 1;
      t.plusOne[s] = static_cast<float>(plusOne) == plusOne ? static_cast<float>(plusOne) : std::nanf("");
    }
    // R = -(2B - R - G) with G = B = 0 gives the same exact product.
    for (int d = -kV1Offset; d <= kV1Offset; ++d) t.v1[d + kV1Offset] = ColourComponents(static_cast<float>(-d), 0, 0).v1;
    for (int d = -kV2Offset; d <= 255; ++d) t.v2[d + kV2Offset] = ColourComponents(static_cast<float>(d), 0, 0).v2;
    for (int k = 0; k < 2; ++k) {
      const long double hue = HueOf(k == 0 ? 0.0f : -1.0f, 0.0f);
      t.flatHue[k] = static_cast<float>(hue);
      t.flatWhole[k] = static_cast<double>(static_cast<long long>(hue));
    }
    return t;
  }();
  return tables;
}

// The hue of 8 pixels, as a float and truncated, both as doubles. In double
// precision the hue is within 2^-43 of the extended one: Atan2 is off by
// less than 2^-50 (times 255 / 2pi), its argument V1 + 0.00001 by a relative
// 2^-53, and the three roundings of the scaling add less than 2^-44. Lanes
// where 2^-40 either way could change the float or the whole part take the
// straightforward HueOf (about one in ten million).
void HueOf8(V v1, V v2, const ColourTables& tables, V& hueFloat, V& hueWhole) {
  constexpr double kPi = std::numbers::pi;
  const V angle = Atan2(v2, _mm512_add_pd(v1, Set(0.00001)));
  const V hue = _mm512_mul_pd(_mm512_mul_pd(_mm512_add_pd(angle, Set(kPi)), Set(255.0)), Set(1 / (2 * kPi)));
  constexpr int kTruncate = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
  const V margin = Set(0x1p-40);
  hueFloat = RoundToFloat(hue);
  hueWhole = _mm512_roundscale_pd(hue, kTruncate);
  __mmask8 doubtful = Straddles(hue, margin) |
                      _mm512_cmp_pd_mask(_mm512_roundscale_pd(_mm512_sub_pd(hue, margin), kTruncate),
                                         _mm512_roundscale_pd(_mm512_add_pd(hue, margin), kTruncate), _CMP_NEQ_UQ);
  const __mmask8 flat = _mm512_cmp_pd_mask(v2, _mm512_setzero_pd(), _CMP_EQ_OQ);
  const __mmask8 negative = _mm512_cmp_pd_mask(v1, _mm512_setzero_pd(), _CMP_LT_OQ);
  hueFloat = _mm512_mask_blend_pd(flat, hueFloat,
                                  _mm512_mask_blend_pd(negative, Set(tables.flatHue[0]), Set(tables.flatHue[1])));
  hueWhole = _mm512_mask_blend_pd(flat, hueWhole,
                                  _mm512_mask_blend_pd(negative, Set(tables.flatWhole[0]), Set(tables.flatWhole[1])));
  doubtful &= static_cast<__mmask8>(~flat);
  if (doubtful) [[unlikely]] {
    alignas(64) double v1s[8], v2s[8], floats[8], wholes[8];
    _mm512_store_pd(v1s, v1);
    _mm512_store_pd(v2s, v2);
    _mm512_store_pd(floats, hueFloat);
    _mm512_store_pd(wholes, hueWhole);
    for (int lane = 0; lane < 8; ++lane) {
      if (!(doubtful >> lane & 1)) continue;
      const long double exact = HueOf(static_cast<float>(v1s[lane]), static_cast<float>(v2s[lane]));
      floats[lane] = static_cast<float>(exact);
      wholes[lane] = static_cast<double>(static_cast<long long>(exact));
    }
    hueFloat = _mm512_load_pd(floats);
    hueWhole = _mm512_load_pd(wholes);
  }
}

// The hue depends only on V1 and V2, so only on 2B - R - G and R - 2G: both
// its forms for every such pair (1021 x 766 of them, 3.9 MB), made once per
// process by HueOf8, turn each pixel's atan2 into two look-ups. A
// photograph's colours keep to a small part of the table, which then stays
// in the cache.
struct HueTable {
  // At (2B - R - G + kV1Offset) * kV2Count + R - 2G + kV2Offset: the hue as
  // a float, and truncated (with 3 bytes more for 4-byte gathers).
  std::vector<float> hue;
  std::vector<std::uint8_t> whole;
};

const HueTable& Hues() {
  static const HueTable table = [] {
    const ColourTables& tables = Tables();
    HueTable t{std::vector<float>(kV1Count * kV2Count), std::vector<std::uint8_t>(kV1Count * kV2Count + 3)};
    for (int i1 = 0; i1 < kV1Count; ++i1) {
      for (int i2 = 0; i2 < kV2Count; i2 += 8) {
        const __mmask8 valid = static_cast<__mmask8>(kV2Count - i2 >= 8 ? 0xFF : (1u << (kV2Count - i2)) - 1);
        const V v2 = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(valid, tables.v2 + i2));
        V hueFloat, hueWhole;
        HueOf8(Set(tables.v1[i1]), v2, tables, hueFloat, hueWhole);
        const int at = i1 * kV2Count + i2;
        _mm256_mask_storeu_ps(t.hue.data() + at, valid, _mm512_cvtpd_ps(hueFloat));
        _mm_mask_storeu_epi8(t.whole.data() + at, valid, _mm512_cvtepi64_epi8(_mm512_cvttpd_epi64(hueWhole)));
      }
    }
    return t;
  }();
  return table;
}

// 16 pixels of whole-number channels r, g and b: the truncated hue into
// wholeHue (the lanes of `valid`), the histogram's ratio counted.
void Ratios16(__m512i r, __m512i g, __m512i b, __mmask16 valid, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  const ColourTables& tables = Tables();
  const HueTable& hues = Hues();
  const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(r, g), b);
  const __m512i d1 = _mm512_sub_epi32(_mm512_add_epi32(b, b), _mm512_add_epi32(r, g));
  const __m512i d2 = _mm512_sub_epi32(r, _mm512_add_epi32(g, g));
  const __m512i pair = _mm512_add_epi32(
      _mm512_mullo_epi32(_mm512_add_epi32(d1, _mm512_set1_epi32(kV1Offset)), _mm512_set1_epi32(kV2Count)),
      _mm512_add_epi32(d2, _mm512_set1_epi32(kV2Offset)));
  const F hueFloat = _mm512_i32gather_ps(pair, hues.hue.data(), 4);
  const __m512i hueWhole = _mm512_i32gather_epi32(pair, hues.whole.data(), 1);  // the low byte
  _mm_mask_storeu_epi8(wholeHue, valid, _mm512_cvtepi32_epi8(hueWhole));
  // The histogram's ratio is a float over I + 1. Where I + 1 is a float, the
  // float quotient is the exact one rounded once, and so is the extended one
  // rounded to float (64 >= 2 x 24 + 2 bits: the first rounding cannot
  // matter), and a float division is cheaper than one in double. Otherwise
  // I + 1 (at most 26 bits) is exact in double, and the double quotient
  // rounds to the same float as the extended one.
  const F plusOne = _mm512_i32gather_ps(sum, tables.plusOne, 4);
  F histogramRatio;
  if (_mm512_cmp_ps_mask(plusOne, plusOne, _CMP_UNORD_Q) & valid) [[unlikely]] {
    const F intensity = _mm512_i32gather_ps(sum, tables.intensity, 4);
    V quotients[2];
    for (int half = 0; half < 2; ++half) {
      const auto wide = [&](F x) {
        return _mm512_cvtps_pd(half == 0 ? _mm512_castps512_ps256(x) : _mm512_extractf32x8_ps(x, 1));
      };
      quotients[half] = _mm512_div_pd(wide(hueFloat), _mm512_add_pd(wide(intensity), Set(1.0)));
    }
    histogramRatio = Join(quotients[0], quotients[1]);
  } else {
    histogramRatio = _mm512_div_ps(hueFloat, plusOne);
  }
  // Rounded half up: the whole part, plus one where the fraction (exact in
  // float) is at least a half. The clamp only guards the array.
  const F whole = _mm512_roundscale_ps(histogramRatio, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const __mmask16 up = _mm512_cmp_ps_mask(_mm512_sub_ps(histogramRatio, whole), SetF(0.5f), _CMP_GE_OQ);
  __m512i bin = _mm512_mask_add_epi32(_mm512_cvttps_epi32(whole), up, _mm512_cvttps_epi32(whole), _mm512_set1_epi32(1));
  bin = _mm512_min_epi32(_mm512_max_epi32(bin, _mm512_setzero_si512()), _mm512_set1_epi32(255));
  alignas(64) std::int32_t bins[16];
  _mm512_store_si512(bins, bin);
  for (int lane = 0; lane < 16; ++lane)
    if (valid >> lane & 1) ++histogram[bins[lane]];
}

__mmask16 FirstLanes(int count) { return count >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << count) - 1); }

// The 16 bytes of `plane` at x (those of `valid`) as 32-bit lanes.
__m512i Widen16(const std::uint8_t* plane, int x, __mmask16 valid) {
  return _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(valid, plane + x));
}

// The ratios of `width` pixels given as colour planes.
void RatioRowFromPlanes(const std::uint8_t* red, const std::uint8_t* green, const std::uint8_t* blue, int width,
                        std::uint8_t* wholeHue, RatioHistogram& histogram) {
  for (int x = 0; x < width; x += 16) {
    const __mmask16 valid = FirstLanes(width - x);
    Ratios16(Widen16(red, x, valid), Widen16(green, x, valid), Widen16(blue, x, valid), valid, wholeHue + x, histogram);
  }
}

// The colours of pixels x..x+15 of a picture's row as blue | green << 8 |
// red << 16 (and a byte of the next pixel above, masked off by the caller):
// a gather of 4 bytes at 3x reads one byte past the pixel, so a pixel must
// follow them (x + 16 < width).
__m512i PackedPixels(const std::uint8_t* row, const std::uint32_t* palette, int x) {
  const __m512i offsets = _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                                             _mm512_set1_epi32(3));
  return palette ? _mm512_i32gather_epi32(
                       _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x))), palette, 4)
                 : _mm512_i32gather_epi32(offsets, row + 3 * x, 1);
}

std::uint32_t PackedPixel(const std::uint8_t* row, const std::uint32_t* palette, int x) {
  return palette ? palette[row[x]] : row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
}

}  // namespace

void RatioRowFromPicture(const std::uint8_t* row, const std::uint32_t* palette, int width, std::uint8_t* red,
                         std::uint8_t* green, std::uint8_t* blue, std::uint8_t* wholeHue, RatioHistogram& histogram) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  // The last 16 pixels go through the planes (PackedPixels).
  int x = 0;
  for (; x + 16 < width; x += 16) {
    const __m512i packed = PackedPixels(row, palette, x);
    const __m512i b = _mm512_and_si512(packed, byte);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(packed, 8), byte);
    const __m512i r = _mm512_and_si512(_mm512_srli_epi32(packed, 16), byte);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x), _mm512_cvtepi32_epi8(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x), _mm512_cvtepi32_epi8(g));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x), _mm512_cvtepi32_epi8(b));
    Ratios16(r, g, b, 0xFFFF, wholeHue + x, histogram);
  }
  for (int i = x; i < width; ++i) {
    const std::uint32_t colour = PackedPixel(row, palette, i);
    blue[i] = static_cast<std::uint8_t>(colour);
    green[i] = static_cast<std::uint8_t>(colour >> 8);
    red[i] = static_cast<std::uint8_t>(colour >> 16);
  }
  RatioRowFromPlanes(red + x, green + x, blue + x, width - x, wholeHue + x, histogram);
}

void LevelRowFromPicture(const std::uint8_t* row, const std::uint32_t* palette, int width,
                         const std::uint8_t* levels, std::uint8_t* hue) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  int x = 0;
  for (; x + 16 < width; x += 16) {
    const __m512i packed = PackedPixels(row, palette, x);
    const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(_mm512_and_si512(packed, byte),
                                                          _mm512_and_si512(_mm512_srli_epi32(packed, 8), byte)),
                                         _mm512_and_si512(_mm512_srli_epi32(packed, 16), byte));
    const __m512i index =
        _mm512_add_epi32(_mm512_mullo_epi32(Widen16(hue, x, 0xFFFF), _mm512_set1_epi32(kSumCount)), sum);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hue + x),
                     _mm512_cvtepi32_epi8(_mm512_i32gather_epi32(index, levels, 1)));
  }
  for (; x < width; ++x) {
    const std::uint32_t colour = PackedPixel(row, palette, x);
    hue[x] = levels[hue[x] * kSumCount + (colour & 0xFF) + (colour >> 8 & 0xFF) + (colour >> 16)];
  }
}

void MapRatioRow(const float* ratio, int width, float threshold, std::uint8_t* out) {
  const V t = Set(threshold);
  for (int x = 0; x < width; x += 16) {
    const __mmask16 valid = FirstLanes(width - x);
    const F ratios = _mm512_maskz_loadu_ps(valid, ratio + x);
    __m256i levels[2];
    for (int half = 0; half < 2; ++half) {
      const V r = _mm512_cvtps_pd(half == 0 ? _mm512_castps512_ps256(ratios) : _mm512_extractf32x8_ps(ratios, 1));
      // d is exact; -d^2 / 25 within a relative 2^-51 of the extended
      // value, which moves e^x by less than 2^-44 for the x >= -6 that
      // matter (below, 255 e^x < 1 and the level is 0 either way).
      const V d = _mm512_sub_pd(r, t);
      const V x2 = _mm512_max_pd(_mm512_mul_pd(_mm512_mul_pd(d, d), Set(-1 / 25.0)), Set(-6.0));
      const V value = _mm512_mul_pd(Set(255.0), Exp(x2));
      const V margin = _mm512_mul_pd(value, Set(0x1p-40));
      constexpr int kTruncate = _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC;
      // Above the threshold, and at it (e^0 = 1 exactly), the level is 255.
      const __mmask8 top = _mm512_cmp_pd_mask(r, t, _CMP_GE_OQ);
      const __mmask8 doubtful =
          _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~top & valid >> 8 * half), _mm512_roundscale_pd(_mm512_sub_pd(value, margin), kTruncate),
                                  _mm512_roundscale_pd(_mm512_add_pd(value, margin), kTruncate), _CMP_NEQ_UQ);
      __m256i level = _mm256_mask_blend_epi32(top, _mm512_cvttpd_epi32(value), _mm256_set1_epi32(255));
      if (doubtful) [[unlikely]] {
        alignas(32) std::int32_t levels8[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(levels8), level);
        for (int lane = 0; lane < 8; ++lane)
          if (doubtful >> lane & 1) levels8[lane] = MapRatio(ratio[x + 8 * half + lane], threshold);
        level = _mm256_load_si256(reinterpret_cast<const __m256i*>(levels8));
      }
      levels[half] = level;
    }
    const __m512i all = _mm512_inserti64x4(_mm512_castsi256_si512(levels[0]), levels[1], 1);
    _mm_mask_storeu_epi8(out + x, valid, _mm512_cvtepi32_epi8(all));
  }
}

}  // namespace sd::fast
