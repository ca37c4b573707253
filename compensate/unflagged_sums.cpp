#include "compensate/unflagged_sums.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {

ChannelSums SumUnflaggedPixelsOneByOne(const std::uint8_t* bgr, const std::uint8_t* flag, int first, int last) {
  // Sums in locals: the compiler keeps them in registers.
  std::int64_t count = 0, sum0 = 0, sum1 = 0, sum2 = 0, squares0 = 0, squares1 = 0, squares2 = 0;
  for (int x = first; x <= last; ++x) {
    if (flag[x]) continue;
    const std::uint8_t* pixel = bgr + 3 * x;
    ++count;
    sum0 += pixel[0];
    sum1 += pixel[1];
    sum2 += pixel[2];
    squares0 += pixel[0] * pixel[0];
    squares1 += pixel[1] * pixel[1];
    squares2 += pixel[2] * pixel[2];
  }
  return {count, {sum0, sum1, sum2}, {squares0, squares1, squares2}};
}

#if defined(__SSE2__)
namespace {

// Sixteen pixels are three vectors of 16 bytes; byte i of vector k holds
// channel (16 k + i) mod 3.
struct ChannelMasks {
  __m128i bytes[3][3];     // [vector][channel]: 0xFF at that channel's bytes
  __m128i lowWords[3][3];  // the same for bytes 0..7 widened to 16 bits
  __m128i highWords[3][3]; // and for bytes 8..15

  ChannelMasks() {
    for (int k = 0; k < 3; ++k) {
      for (int c = 0; c < 3; ++c) {
        alignas(16) std::uint8_t b[16];
        alignas(16) std::uint16_t low[8], high[8];
        for (int i = 0; i < 16; ++i) b[i] = (16 * k + i) % 3 == c ? 0xFF : 0;
        for (int i = 0; i < 8; ++i) {
          low[i] = b[i] ? 0xFFFF : 0;
          high[i] = b[8 + i] ? 0xFFFF : 0;
        }
        bytes[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(b));
        lowWords[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(low));
        highWords[k][c] = _mm_load_si128(reinterpret_cast<const __m128i*>(high));
      }
    }
  }
};

std::int64_t SumOf64(__m128i v) {
  alignas(16) std::int64_t lanes[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return lanes[0] + lanes[1];
}

std::int64_t SumOf32(__m128i v) {
  alignas(16) std::int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
  return std::int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}

// A 32-bit lane of the squares gains at most 6 x 2 x 255^2 a block: 2048
// blocks stay below 2^31.
constexpr int kMostBlocksPerSum = 2048;

// Adds the pixels of blocks of sixteen from `x` on while none is flagged;
// returns where it stopped.
int AddUnflaggedBlocks(const ChannelMasks& masks, const std::uint8_t* bgr, const std::uint8_t* flag, int x,
                       int end, ChannelSums& total) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums[3] = {zero, zero, zero}, squares[3] = {zero, zero, zero};
  int blocks = 0;
  for (; x + 16 <= end && blocks < kMostBlocksPerSum; x += 16, ++blocks) {
    const __m128i flags = _mm_loadu_si128(reinterpret_cast<const __m128i*>(flag + x));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(flags, zero)) != 0xFFFF) break;
    for (int k = 0; k < 3; ++k) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + 3 * x + 16 * k));
      const __m128i low = _mm_unpacklo_epi8(v, zero), high = _mm_unpackhi_epi8(v, zero);
      for (int c = 0; c < 3; ++c) {
        sums[c] = _mm_add_epi64(sums[c], _mm_sad_epu8(_mm_and_si128(v, masks.bytes[k][c]), zero));
        squares[c] = _mm_add_epi32(squares[c], _mm_madd_epi16(_mm_and_si128(low, masks.lowWords[k][c]), low));
        squares[c] = _mm_add_epi32(squares[c], _mm_madd_epi16(_mm_and_si128(high, masks.highWords[k][c]), high));
      }
    }
  }
  total.count += 16 * blocks;
  for (int c = 0; c < 3; ++c) {
    total.sum[c] += SumOf64(sums[c]);
    total.squares[c] += SumOf32(squares[c]);
  }
  return x;
}

}  // namespace

ChannelSums SumUnflaggedPixels(const std::uint8_t* bgr, const std::uint8_t* flag, int first, int last) {
  static const ChannelMasks masks;
  ChannelSums total;
  const int end = last + 1;
  int x = first;
  while (x + 16 <= end) {
    const int stop = AddUnflaggedBlocks(masks, bgr, flag, x, end, total);
    if (stop == x) {  // a flagged pixel among the next sixteen
      total.Add(SumUnflaggedPixelsOneByOne(bgr, flag, x, x + 15));
      x += 16;
    } else {
      x = stop;
    }
  }
  if (x < end) total.Add(SumUnflaggedPixelsOneByOne(bgr, flag, x, last));
  return total;
}
#else
ChannelSums SumUnflaggedPixels(const std::uint8_t* bgr, const std::uint8_t* flag, int first, int last) {
  return SumUnflaggedPixelsOneByOne(bgr, flag, first, last);
}
#endif

}  // namespace sd
