// A picture-sized two-dimensional array of numbers (bytes, 32-bit integers or
// floats), row 0 the top row. The processing stages pass planes with their
// size; the rows lie one after another in one allocation, so a whole plane
// can be cleared or compared at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <vector>

namespace sd {

template <typename T>
class Plane {
 public:
  Plane() = default;
  // A width x height plane, every element value-initialised (zero).
  Plane(int width, int height) : width_(width), height_(height), data_(Count(width, height)) {}

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Empty() const { return data_.empty(); }

  T* Row(int y) { return data_.data() + static_cast<std::size_t>(y) * width_; }
  const T* Row(int y) const { return data_.data() + static_cast<std::size_t>(y) * width_; }
  T* operator[](int y) { return Row(y); }
  const T* operator[](int y) const { return Row(y); }

  T* Data() { return data_.data(); }
  const T* Data() const { return data_.data(); }
  std::size_t Size() const { return data_.size(); }

  void Fill(T value) { std::fill(data_.begin(), data_.end(), value); }

  bool operator==(const Plane&) const = default;

 private:
  static std::size_t Count(int width, int height) {
    return width > 0 && height > 0 ? static_cast<std::size_t>(width) * static_cast<std::size_t>(height) : 0;
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<T> data_;
};

using BytePlane = Plane<std::uint8_t>;
using IntPlane = Plane<std::int32_t>;
using FloatPlane = Plane<float>;

}  // namespace sd
