// Vectors of sixteen bytes, of eight 16-bit keys and of four labels (one SSE2
// register each), which the compiler maps onto whatever vector registers the
// processor has, and their unaligned loads, stores and fills (internal to
// compensate/).
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sd {

typedef std::int8_t Bytes __attribute__((vector_size(16)));
typedef std::uint8_t UnsignedBytes __attribute__((vector_size(16)));
typedef std::int16_t Keys __attribute__((vector_size(16)));
typedef std::int32_t Labels __attribute__((vector_size(16)));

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

// p[0..count-1] = value, sixteen bytes a store (the compiler leaves such a
// loop of 16- or 32-bit entries scalar at -O2).
template <typename Vector, typename T>
void Fill(T* p, int count, T value) {
  using Lane = std::remove_cvref_t<decltype(Vector{}[0])>;
  static_assert(sizeof(Lane) == sizeof(T));
  constexpr int kLanes = sizeof(Vector) / sizeof(T);
  const Vector v = Vector{} + static_cast<Lane>(value);
  int i = 0;
  for (; i + kLanes <= count; i += kLanes) Store(p + i, v);
  for (; i < count; ++i) p[i] = value;
}

}  // namespace sd
