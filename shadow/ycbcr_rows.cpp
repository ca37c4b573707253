// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wmaybe-uninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "shadow/ycbcr_rows.h"

#include <algorithm>
#include <array>

#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define SD_YCBCR_VECTORS 1
#endif

namespace sd {
namespace {

#if SD_YCBCR_VECTORS

// The conversions in eight float lanes. Every numerator is a whole number
// below 2^22 in magnitude, so the products and sums are exact in floats, and
// the quotient (n + 0.5) / 1000 lies at least 0.0005 away from a whole number
// while the float steps err by less than 0.0001 on quotients below 1000:
// truncating it gives n div 1000 exactly (negative n, which are clamped to
// 0 anyway, truncate to 0 or below). An exhaustive test over every colour
// confirms it. The luma has kernels of its own for where it alone is
// needed, and the round trip does the forward conversion inside it.
using Mask = std::array<std::int8_t, 16>;

// Gathers channel `channel` (0 blue, 1 green, 2 red) of 16 pixels from the
// 16-byte block `block` (0..2) of their 48 bytes; -128 leaves a zero.
constexpr Mask GatherMask(int channel, int block) {
  Mask mask{};
  for (int i = 0; i < 16; ++i) {
    const int source = 3 * i + channel - 16 * block;
    mask[i] = static_cast<std::int8_t>(source >= 0 && source < 16 ? source : -128);
  }
  return mask;
}

// The inverse: byte k of block `block` of the 48 bytes, if it belongs to
// channel `channel`, from that channel's pixel.
constexpr Mask ScatterMask(int channel, int block) {
  Mask mask{};
  for (int k = 0; k < 16; ++k) {
    const int position = 16 * block + k;
    mask[k] = static_cast<std::int8_t>(position % 3 == channel ? position / 3 : -128);
  }
  return mask;
}

constexpr std::array<std::array<Mask, 3>, 3> kGather = {{{GatherMask(0, 0), GatherMask(0, 1), GatherMask(0, 2)},
                                                         {GatherMask(1, 0), GatherMask(1, 1), GatherMask(1, 2)},
                                                         {GatherMask(2, 0), GatherMask(2, 1), GatherMask(2, 2)}}};
constexpr std::array<std::array<Mask, 3>, 3> kScatter = {
    {{ScatterMask(0, 0), ScatterMask(0, 1), ScatterMask(0, 2)},
     {ScatterMask(1, 0), ScatterMask(1, 1), ScatterMask(1, 2)},
     {ScatterMask(2, 0), ScatterMask(2, 1), ScatterMask(2, 2)}}};

// The kernels, called where AVX2 was found, and the pieces inlined into them.
#define SD_AVX2 __attribute__((target("avx2")))
#define SD_AVX2_PIECE __attribute__((target("avx2"), always_inline)) inline

SD_AVX2_PIECE __m128i LoadMask(const Mask& mask) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask.data())); }

SD_AVX2_PIECE __m128i Gather(const __m128i blocks[3], int channel) {
  __m128i bytes = _mm_setzero_si128();
  for (int block = 0; block < 3; ++block)
    bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(blocks[block], LoadMask(kGather[channel][block])));
  return bytes;
}

// Pixels 0..7 (half 0) or 8..15 (half 1) of 16 bytes as floats.
SD_AVX2_PIECE __m256 Half(__m128i bytes, int half) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(half ? _mm_srli_si128(bytes, 8) : bytes));
}

SD_AVX2_PIECE __m256 Scaled(float factor, __m256 v) { return _mm256_mul_ps(_mm256_set1_ps(factor), v); }

SD_AVX2_PIECE __m256i Thousandths(__m256 numerator) {
  return _mm256_cvttps_epi32(
      _mm256_mul_ps(_mm256_add_ps(numerator, _mm256_set1_ps(0.5f)), _mm256_set1_ps(0.001f)));
}

// Two halves of eight whole numbers as 16 bytes, limited to 0..255.
SD_AVX2_PIECE __m128i PackBytes(__m256i low, __m256i high) {
  const __m128i a = _mm_packus_epi32(_mm256_castsi256_si128(low), _mm256_extracti128_si256(low, 1));
  const __m128i b = _mm_packus_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1));
  return _mm_packus_epi16(a, b);
}

SD_AVX2_PIECE void StoreBytes(std::uint8_t* to, __m128i bytes) { _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes); }

// The three channels of 16 pixels from their 48 bytes at `bgr`.
struct Channels {
  __m128i blue, green, red;
};

SD_AVX2_PIECE Channels LoadPixels(const std::uint8_t* bgr) {
  const __m128i blocks[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 16)),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 32))};
  return {Gather(blocks, 0), Gather(blocks, 1), Gather(blocks, 2)};
}

SD_AVX2_PIECE void StorePixels(std::uint8_t* bgr, const Channels& pixels) {
  const __m128i channels[3] = {pixels.blue, pixels.green, pixels.red};
  for (int block = 0; block < 3; ++block) {
    __m128i bytes = _mm_setzero_si128();
    for (int channel = 0; channel < 3; ++channel)
      bytes = _mm_or_si128(bytes, _mm_shuffle_epi8(channels[channel], LoadMask(kScatter[channel][block])));
    StoreBytes(bgr + 16 * block, bytes);
  }
}

// 1000 Y of eight pixels: 257 R + 504 G + 98 B + 16000.
SD_AVX2_PIECE __m256 LumaThousands(__m256 r, __m256 g, __m256 b) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(Scaled(257, r), Scaled(504, g)), Scaled(98, b)),
                       _mm256_set1_ps(16000));
}

SD_AVX2_PIECE __m256 WholeThousandths(__m256 numerator) { return _mm256_cvtepi32_ps(Thousandths(numerator)); }

// The kernels convert the first multiple of 16 pixels and return their
// number.
SD_AVX2 int ConvertVectors(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* shown) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels pixels = LoadPixels(bgr + 3 * x);
    __m256i lumas[2], red[2], green[2], blue[2];
    for (int half = 0; half < 2; ++half) {
      const __m256 r = Half(pixels.red, half);
      const __m256 g = Half(pixels.green, half);
      const __m256 b = Half(pixels.blue, half);
      lumas[half] = Thousandths(LumaThousands(r, g, b));
      const __m256 cb = WholeThousandths(
          _mm256_add_ps(_mm256_add_ps(_mm256_sub_ps(Scaled(-148, r), Scaled(291, g)), Scaled(439, b)),
                        _mm256_set1_ps(128000)));
      const __m256 cr = WholeThousandths(
          _mm256_add_ps(_mm256_sub_ps(_mm256_sub_ps(Scaled(439, r), Scaled(368, g)), Scaled(71, b)),
                        _mm256_set1_ps(128000)));
      const __m256 luma = Scaled(1164, _mm256_sub_ps(_mm256_cvtepi32_ps(lumas[half]), _mm256_set1_ps(16)));
      const __m256 blueDifference = _mm256_sub_ps(cb, _mm256_set1_ps(128));
      const __m256 redDifference = _mm256_sub_ps(cr, _mm256_set1_ps(128));
      red[half] = Thousandths(_mm256_add_ps(luma, Scaled(1596, redDifference)));
      green[half] = Thousandths(
          _mm256_sub_ps(_mm256_sub_ps(luma, Scaled(813, redDifference)), Scaled(392, blueDifference)));
      blue[half] = Thousandths(_mm256_add_ps(luma, Scaled(2017, blueDifference)));
    }
    StoreBytes(y + x, PackBytes(lumas[0], lumas[1]));
    StorePixels(shown + 3 * x,
                {PackBytes(blue[0], blue[1]), PackBytes(green[0], green[1]), PackBytes(red[0], red[1])});
  }
  return x;
}

// ConvertVectors without the back conversion.
SD_AVX2 int LumaVectors(const std::uint8_t* bgr, int width, std::uint8_t* y) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels pixels = LoadPixels(bgr + 3 * x);
    __m256i lumas[2];
    for (int half = 0; half < 2; ++half)
      lumas[half] =
          Thousandths(LumaThousands(Half(pixels.red, half), Half(pixels.green, half), Half(pixels.blue, half)));
    StoreBytes(y + x, PackBytes(lumas[0], lumas[1]));
  }
  return x;
}

// Byte k of block `block` of 16 pixels' 48 bytes from byte (16 block + k) / 3
// of 16 bytes, one per pixel.
constexpr Mask TripleMask(int block) {
  Mask mask{};
  for (int k = 0; k < 16; ++k) mask[k] = static_cast<std::int8_t>((16 * block + k) / 3);
  return mask;
}

constexpr std::array<Mask, 3> kTriple = {TripleMask(0), TripleMask(1), TripleMask(2)};

SD_AVX2 int PaintWhiteVectors(const std::uint8_t* shadow, int width, std::uint8_t* shown) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shadow + x));
    const __m128i white = _mm_or_si128(_mm_cmpeq_epi8(marks, _mm_set1_epi8(kCandidate)),
                                       _mm_cmpeq_epi8(marks, _mm_set1_epi8(kReaccepted)));
    if (!_mm_movemask_epi8(white)) continue;
    for (int block = 0; block < 3; ++block) {
      __m128i* bytes = reinterpret_cast<__m128i*>(shown + 3 * x + 16 * block);
      _mm_storeu_si128(bytes, _mm_or_si128(_mm_loadu_si128(bytes), _mm_shuffle_epi8(white, LoadMask(kTriple[block]))));
    }
  }
  return x;
}

// The same kernels in sixteen float lanes where the processor has AVX-512:
// each lane does exactly the operations of an AVX2 lane, so the bytes are the
// same, twice as many pixels a step.
#define SD_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512bw,avx512vl")))
#define SD_AVX512_PIECE __attribute__((target("avx2,avx512f,avx512dq,avx512bw,avx512vl"), always_inline)) inline

SD_AVX512_PIECE __m512 Floats(__m128i bytes) { return _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(bytes)); }

SD_AVX512_PIECE __m512 Scaled(float factor, __m512 v) { return _mm512_mul_ps(_mm512_set1_ps(factor), v); }

SD_AVX512_PIECE __m512i Thousandths(__m512 numerator) {
  return _mm512_cvttps_epi32(
      _mm512_mul_ps(_mm512_add_ps(numerator, _mm512_set1_ps(0.5f)), _mm512_set1_ps(0.001f)));
}

SD_AVX512_PIECE __m512 WholeThousandths(__m512 numerator) { return _mm512_cvtepi32_ps(Thousandths(numerator)); }

// Sixteen whole numbers as bytes, limited to 0..255 (the narrowing
// saturates unsigned, so negatives are raised to 0 first).
SD_AVX512_PIECE __m128i Bytes(__m512i values) {
  return _mm512_cvtusepi32_epi8(_mm512_max_epi32(values, _mm512_setzero_si512()));
}

SD_AVX512_PIECE __m512 LumaThousands(__m512 r, __m512 g, __m512 b) {
  return _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(Scaled(257, r), Scaled(504, g)), Scaled(98, b)),
                       _mm512_set1_ps(16000));
}

SD_AVX512 int ConvertVectors16(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* shown) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels pixels = LoadPixels(bgr + 3 * x);
    const __m512 r = Floats(pixels.red);
    const __m512 g = Floats(pixels.green);
    const __m512 b = Floats(pixels.blue);
    const __m512i lumas = Thousandths(LumaThousands(r, g, b));
    const __m512 cb = WholeThousandths(_mm512_add_ps(
        _mm512_add_ps(_mm512_sub_ps(Scaled(-148, r), Scaled(291, g)), Scaled(439, b)), _mm512_set1_ps(128000)));
    const __m512 cr = WholeThousandths(_mm512_add_ps(
        _mm512_sub_ps(_mm512_sub_ps(Scaled(439, r), Scaled(368, g)), Scaled(71, b)), _mm512_set1_ps(128000)));
    const __m512 luma = Scaled(1164, _mm512_sub_ps(_mm512_cvtepi32_ps(lumas), _mm512_set1_ps(16)));
    const __m512 blueDifference = _mm512_sub_ps(cb, _mm512_set1_ps(128));
    const __m512 redDifference = _mm512_sub_ps(cr, _mm512_set1_ps(128));
    const __m128i red = Bytes(Thousandths(_mm512_add_ps(luma, Scaled(1596, redDifference))));
    const __m128i green = Bytes(Thousandths(
        _mm512_sub_ps(_mm512_sub_ps(luma, Scaled(813, redDifference)), Scaled(392, blueDifference))));
    const __m128i blue = Bytes(Thousandths(_mm512_add_ps(luma, Scaled(2017, blueDifference))));
    StoreBytes(y + x, Bytes(lumas));
    StorePixels(shown + 3 * x, {blue, green, red});
  }
  return x;
}

SD_AVX512 int LumaVectors16(const std::uint8_t* bgr, int width, std::uint8_t* y) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const Channels pixels = LoadPixels(bgr + 3 * x);
    StoreBytes(y + x, Bytes(Thousandths(LumaThousands(Floats(pixels.red), Floats(pixels.green), Floats(pixels.blue)))));
  }
  return x;
}

// The kernels of the engine: 16 = the AVX-512 ones, 8 = the AVX2 ones, 0 =
// none.
int Lanes(Engine engine) { return UsesAvx512(engine) ? 16 : UsesAvx2(engine) ? 8 : 0; }

#endif  // SD_YCBCR_VECTORS

}  // namespace

void ConvertRow(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* shown, Engine engine) {
  int x = 0;
#if SD_YCBCR_VECTORS
  const int lanes = Lanes(engine);
  if (lanes == 16) x = ConvertVectors16(bgr, width, y, shown);
  if (lanes == 8) x = ConvertVectors(bgr, width, y, shown);
#else
  (void)engine;
#endif
  for (; x < width; ++x) {
    const YCbCr converted = ToYCbCr(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
    const Rgb colour = ToRgb(converted.y, converted.cb, converted.cr);
    y[x] = converted.y;
    shown[3 * x] = colour.blue;
    shown[3 * x + 1] = colour.green;
    shown[3 * x + 2] = colour.red;
  }
}

void LumaRow(const std::uint8_t* bgr, int width, std::uint8_t* y, Engine engine) {
  int x = 0;
#if SD_YCBCR_VECTORS
  const int lanes = Lanes(engine);
  if (lanes == 16) x = LumaVectors16(bgr, width, y);
  if (lanes == 8) x = LumaVectors(bgr, width, y);
#else
  (void)engine;
#endif
  for (; x < width; ++x) y[x] = ToYCbCr(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]).y;
}

void PaintShadowWhite(const std::uint8_t* shadow, int width, std::uint8_t* shown, Engine engine) {
  int x = 0;
#if SD_YCBCR_VECTORS
  if (Lanes(engine) > 0) x = PaintWhiteVectors(shadow, width, shown);
#else
  (void)engine;
#endif
  for (; x < width; ++x)
    if (shadow[x] == kCandidate || shadow[x] == kReaccepted) std::fill_n(shown + 3 * x, 3, 255);
}

}  // namespace sd
