// Comparing 64 bytes with one value at once (shared by the labelling and the
// region stages).
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {

// Bit i set where bytes[i] == value, i = 0..63; all 64 bytes must be
// readable.
inline std::uint64_t EqualityMask(const std::uint8_t* bytes, std::uint8_t value) {
  std::uint64_t mask = 0;
#if defined(__SSE2__)
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(value));
  for (int part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, wanted)))} << (16 * part);
  }
#else
  for (int i = 0; i < 64; ++i) mask |= std::uint64_t{bytes[i] == value} << i;
#endif
  return mask;
}

}  // namespace sd
