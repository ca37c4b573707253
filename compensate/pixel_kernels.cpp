// AVX-512 kernels of the work on stretches of pixels; see pixel_kernels.h.
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
// GCC 12's AVX-512 headers start some conversions from a deliberately
// undefined vector, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Nothing here calls an inline function of the project's headers: compiled
// for AVX-512 here, its copy could stand in for the plain one elsewhere.
#include "compensate/pixel_kernels.h"

#include <immintrin.h>

#include <array>
#include <bit>

#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// One channel's table of 256 bytes in four registers.
struct Table {
  __m512i quarter[4];

  explicit Table(const std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i) quarter[i] = _mm512_loadu_si512(bytes + 64 * i);
  }
  // table[v] for each byte v: a permutation over two registers covers the
  // values of one half (the index's low seven bits), the top bit picks the half.
  __m512i LookUp(__m512i v) const {
    const __m512i low = _mm512_permutex2var_epi8(quarter[0], v, quarter[1]);
    const __m512i high = _mm512_permutex2var_epi8(quarter[2], v, quarter[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), low, high);
  }
};

// The bytes of channel c among 64 whose first is byte `offset` of a stretch
// of pixels: bit p set where (offset + p) % 3 == c.
constexpr __mmask64 ChannelBytes(int offset, int c) {
  __mmask64 mask = 0;
  for (int p = 0; p < 64; ++p)
    if ((offset + p) % 3 == c) mask |= __mmask64{1} << p;
  return mask;
}

// Byte b of 48 belongs to pixel b / 3 of 16.
constexpr std::array<std::uint8_t, 64> kPixelOfByte = [] {
  std::array<std::uint8_t, 64> pixel{};
  for (int b = 0; b < 48; ++b) pixel[b] = static_cast<std::uint8_t>(b / 3);
  return pixel;
}();

// 0, 1, ..., 63.
constexpr std::array<std::uint8_t, 64> kByteIndex = [] {
  std::array<std::uint8_t, 64> index{};
  for (int b = 0; b < 64; ++b) index[b] = static_cast<std::uint8_t>(b);
  return index;
}();

// The sums of squares of a channel, 32 bits a lane: blocks add at most four
// squares of 255 to a lane (two from each half of the block).
__m512i ChannelSquares(__m512i low, __m512i high, __mmask32 lowLanes, __mmask32 highLanes) {
  return _mm512_add_epi32(_mm512_madd_epi16(low, _mm512_maskz_mov_epi16(lowLanes, low)),
                          _mm512_madd_epi16(high, _mm512_maskz_mov_epi16(highLanes, high)));
}

// 32-bit lanes added into 64-bit ones.
__m512i Widened(__m512i wide, __m512i lanes) {
  wide = _mm512_add_epi64(wide, _mm512_cvtepu32_epi64(_mm512_castsi512_si256(lanes)));
  return _mm512_add_epi64(wide, _mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(lanes, 1)));
}

// The sums of the pixels x0 .. x0 + count - 1 of the row `bgr` for which the
// mask that take(16 bytes of `flags`) gives has the pixel's bit (x0 + count
// >= kFirstEndForSums). 16 pixels at a time, with plain loads that stay
// within the row and the stretch: masked loads proved slow.
template <typename Take>
ChannelSums SumOfPixelsWhere(const std::uint8_t* bgr, const std::uint8_t* flags, int x0, int count, Take take) {
  const int end = x0 + count;
  constexpr __mmask64 kBlue = ChannelBytes(0, 0), kGreen = ChannelBytes(0, 1), kRed = ChannelBytes(0, 2);
  // The 16-bit lanes of the block's bytes 0..31 and 32..47.
  constexpr __mmask32 kLow[3] = {static_cast<__mmask32>(kBlue), static_cast<__mmask32>(kGreen),
                                 static_cast<__mmask32>(kRed)};
  constexpr __mmask32 kHigh[3] = {static_cast<__mmask32>(ChannelBytes(32, 0) & 0xFFFF),
                                  static_cast<__mmask32>(ChannelBytes(32, 1) & 0xFFFF),
                                  static_cast<__mmask32>(ChannelBytes(32, 2) & 0xFFFF)};
  constexpr int kFlushBlocks = 4096;  // 4096 x 4 x 255^2 < 2^32
  const __m512i pixelOfByte = _mm512_loadu_si512(kPixelOfByte.data());
  const __m512i zero = _mm512_setzero_si512();
  std::int64_t taken = 0;
  __m512i sumBlue = zero, sumGreen = zero, sumRed = zero;
  __m512i squaresBlue = zero, squaresGreen = zero, squaresRed = zero;
  __m512i wideBlue = zero, wideGreen = zero, wideRed = zero;
  int blocks = 0;
  // Adds the taken pixels of the 16 whose bytes are the first 48 of `pixels`.
  const auto add = [&](__m512i pixels, __mmask16 takeMask) __attribute__((always_inline)) {
    taken += std::popcount(static_cast<unsigned>(takeMask));
    const __mmask64 bytes =
        _mm512_movepi8_mask(_mm512_permutexvar_epi8(pixelOfByte, _mm512_movm_epi8(takeMask))) & 0xFFFFFFFFFFFF;
    const __m512i v = _mm512_maskz_mov_epi8(bytes, pixels);
    sumBlue = _mm512_add_epi64(sumBlue, _mm512_sad_epu8(_mm512_maskz_mov_epi8(kBlue, v), zero));
    sumGreen = _mm512_add_epi64(sumGreen, _mm512_sad_epu8(_mm512_maskz_mov_epi8(kGreen, v), zero));
    sumRed = _mm512_add_epi64(sumRed, _mm512_sad_epu8(_mm512_maskz_mov_epi8(kRed, v), zero));
    const __m512i low = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v));
    const __m512i high = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1));
    squaresBlue = _mm512_add_epi32(squaresBlue, ChannelSquares(low, high, kLow[0], kHigh[0]));
    squaresGreen = _mm512_add_epi32(squaresGreen, ChannelSquares(low, high, kLow[1], kHigh[1]));
    squaresRed = _mm512_add_epi32(squaresRed, ChannelSquares(low, high, kLow[2], kHigh[2]));
    if (++blocks == kFlushBlocks) {
      wideBlue = Widened(wideBlue, squaresBlue);
      wideGreen = Widened(wideGreen, squaresGreen);
      wideRed = Widened(wideRed, squaresRed);
      squaresBlue = squaresGreen = squaresRed = zero;
      blocks = 0;
    }
  };
  int x = x0;
  for (; x + kFirstEndForSums <= end; x += 16) {
    __m512i pixels = _mm512_loadu_si512(bgr + 3 * x);
    // Kept apart from the masking, which the compiler would otherwise fold
    // into a masked load.
    asm("" : "+v"(pixels));
    add(pixels, take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + x))));
  }
  if (x < end) {
    // The last 1..21 pixels, from the 64 bytes and the 16 flags that end with
    // the stretch.
    const __m512i lastBytes = _mm512_loadu_si512(bgr + 3 * end - 64);
    const unsigned lastTake = take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + end - 16)));
    const __m512i byteIndex = _mm512_loadu_si512(kByteIndex.data());
    for (; x < end; x += 16) {
      const int left = end - x;  // pixel x starts at byte 64 - 3 * left of lastBytes
      const __m512i shift = _mm512_set1_epi8(static_cast<char>(64 - 3 * left));
      const __m512i pixels = _mm512_permutexvar_epi8(_mm512_add_epi8(byteIndex, shift), lastBytes);
      const __mmask16 takeMask =
          left >= 16 ? take(_mm_loadu_si128(reinterpret_cast<const __m128i*>(flags + x)))
                     : static_cast<__mmask16>(lastTake >> (16 - left));
      add(pixels, takeMask);
    }
  }
  return {taken,
          {_mm512_reduce_add_epi64(sumBlue), _mm512_reduce_add_epi64(sumGreen), _mm512_reduce_add_epi64(sumRed)},
          {_mm512_reduce_add_epi64(Widened(wideBlue, squaresBlue)),
           _mm512_reduce_add_epi64(Widened(wideGreen, squaresGreen)),
           _mm512_reduce_add_epi64(Widened(wideRed, squaresRed))}};
}

}  // namespace

void MapThroughChannelTablesVector(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out) {
  const Table blue(table), green(table + 256), red(table + 512);
  // 64 bytes move the phase on by one (64 % 3).
  constexpr __mmask64 kGreen[3] = {ChannelBytes(0, 1), ChannelBytes(1, 1), ChannelBytes(2, 1)};
  constexpr __mmask64 kRed[3] = {ChannelBytes(0, 2), ChannelBytes(1, 2), ChannelBytes(2, 2)};
  const long long bytes = 3LL * count;
  int phase = 0;
  for (long long i = 0; i < bytes; i += 64, phase = phase == 2 ? 0 : phase + 1) {
    const __mmask64 inside = bytes - i >= 64 ? ~__mmask64{0} : (__mmask64{1} << (bytes - i)) - 1;
    const __m512i v = _mm512_maskz_loadu_epi8(inside, in + i);
    __m512i mapped = blue.LookUp(v);
    mapped = _mm512_mask_blend_epi8(kGreen[phase], mapped, green.LookUp(v));
    mapped = _mm512_mask_blend_epi8(kRed[phase], mapped, red.LookUp(v));
    _mm512_mask_storeu_epi8(out + i, inside, mapped);
  }
}

ChannelSums SumOfPixelsNotSkippedVector(const std::uint8_t* bgr, const std::uint8_t* skip, int x0, int count) {
  return SumOfPixelsWhere(bgr, skip, x0, count, [](__m128i flags) { return _mm_testn_epi8_mask(flags, flags); });
}

ChannelSums SumOfLitPixelsVector(const std::uint8_t* bgr, const std::uint8_t* marks, int x0, int count) {
  return SumOfPixelsWhere(bgr, marks, x0, count, [](__m128i codes) {
    return static_cast<__mmask16>(_mm_cmpeq_epi8_mask(codes, _mm_set1_epi8(static_cast<char>(kNotCandidate))) |
                                  _mm_cmpeq_epi8_mask(codes, _mm_set1_epi8(static_cast<char>(kRejected))));
  });
}

}  // namespace sd
