// Vectors of sixteen bytes and of eight 16-bit keys (one SSE2 register each),
// which the compiler maps onto whatever vector registers the processor has,
// and their unaligned loads and stores (internal to compensate/).
#pragma once

#include <cstdint>
#include <cstring>

namespace sd {

typedef std::int8_t Bytes __attribute__((vector_size(16)));
typedef std::uint8_t UnsignedBytes __attribute__((vector_size(16)));
typedef std::int16_t Keys __attribute__((vector_size(16)));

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

}  // namespace sd
