// Vectors of sixteen bytes and of eight 16-bit keys (one SSE2 register each),
// which the compiler maps onto whatever vector registers the processor has,
// and their unaligned loads and stores (internal to compensate/).
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {

typedef std::int8_t Bytes __attribute__((vector_size(16)));
typedef std::uint8_t UnsignedBytes __attribute__((vector_size(16)));
typedef std::int16_t Keys __attribute__((vector_size(16)));
typedef std::uint8_t ByteOctet __attribute__((vector_size(8)));

template <typename Vector, typename T>
Vector Load(const T* p) {
  Vector v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename Vector, typename T>
void Store(T* p, Vector v) {
  std::memcpy(p, &v, sizeof v);
}


// Bit i set where lane i of `mask` (each lane 0 or -1) is set.
inline unsigned LaneBits(Keys mask) {
#if defined(__SSE2__)
  const __m128i lanes = reinterpret_cast<__m128i>(mask);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(lanes, lanes))) & 0xFF;
#else
  unsigned bits = 0;
  for (int i = 0; i < 8; ++i) bits |= (mask[i] & 1u) << i;
  return bits;
#endif
}

}  // namespace sd
