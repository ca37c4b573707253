// A picture-sized two-dimensional array of numbers (bytes, 32-bit integers or
// floats), row 0 the top row. The processing stages pass planes with their
// size; the rows lie one after another in one allocation, so a whole plane
// can be cleared or compared at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "core/plane_memory.h"

namespace sd {

template <typename T>
class Plane {
  static_assert(std::is_trivially_copyable_v<T>, "planes hold plain numbers");

 public:
  Plane() = default;
  // A width x height plane, every element value-initialised (zero).
  Plane(int width, int height) : Plane(width, height, true) {}
  // A width x height plane with its elements unset, for one that is about to
  // be overwritten whole (a reused block would otherwise be cleared first).
  static Plane Unfilled(int width, int height) { return Plane(width, height, false); }

  Plane(const Plane& other) : Plane(other.width_, other.height_, false) {
    if (size_) std::memcpy(data_, other.data_, size_ * sizeof(T));
  }
  Plane(Plane&& other) noexcept
      : width_(std::exchange(other.width_, 0)), height_(std::exchange(other.height_, 0)),
        size_(std::exchange(other.size_, 0)), data_(std::exchange(other.data_, nullptr)) {}
  Plane& operator=(Plane other) noexcept {
    std::swap(width_, other.width_);
    std::swap(height_, other.height_);
    std::swap(size_, other.size_);
    std::swap(data_, other.data_);
    return *this;
  }
  ~Plane() {
    if (data_) plane_memory::Release(data_);
  }

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return size_ == 0; }

  T* Row(int y) { return data_ + static_cast<std::size_t>(y) * width_; }
  const T* Row(int y) const { return data_ + static_cast<std::size_t>(y) * width_; }
  T* operator[](int y) { return Row(y); }
  const T* operator[](int y) const { return Row(y); }

  T* Data() { return data_; }
  const T* Data() const { return data_; }
  std::size_t Size() const { return size_; }

  void Fill(T value) { std::fill(data_, data_ + size_, value); }

  // Same size and equal elements (compared as numbers).
  bool operator==(const Plane& other) const {
    return width_ == other.width_ && height_ == other.height_ && std::equal(data_, data_ + size_, other.data_);
  }

 private:
  Plane(int width, int height, bool zeroed)
      : width_(width), height_(height), size_(Count(width, height)),
        data_(size_ ? static_cast<T*>(plane_memory::Allocate(size_ * sizeof(T), zeroed)) : nullptr) {}

  static std::size_t Count(int width, int height) {
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  }

  int width_ = 0;
  int height_ = 0;
  std::size_t size_ = 0;
  T* data_ = nullptr;
};

using BytePlane = Plane<std::uint8_t>;
using IntPlane = Plane<std::int32_t>;
using FloatPlane = Plane<float>;

}  // namespace sd
