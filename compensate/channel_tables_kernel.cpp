#pragma GCC target("avx512f,avx512bw,avx512vbmi")
#include "compensate/channel_tables_kernel.h"

#include <immintrin.h>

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

// The bytes of channel c in a block of 64 that starts at byte `phase` of a
// pixel (0..2): bit p set where (phase + p) % 3 == c.
constexpr __mmask64 ChannelBytes(int phase, int c) {
  __mmask64 mask = 0;
  for (int p = 0; p < 64; ++p)
    if ((phase + p) % 3 == c) mask |= __mmask64{1} << p;
  return mask;
}

}  // namespace

bool HaveChannelTablesKernel() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}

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

}  // namespace sd
