// The owning two-dimensional array of the smoothing and its filters: an array
// of row pointers, each row allocated on its own, so that its rows can be
// handed to code that works on row-pointer planes.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>

#include "core/error.h"

namespace sd {

template <typename T>
class ARRAY2D {
 public:
  // Empty (Data null, 0 x 0), then Resize(rows, cols): a zero dimension
  // leaves the array empty.
  explicit ARRAY2D(std::uint32_t rows = 0, std::uint32_t cols = 0) { Resize(rows, cols); }
  ~ARRAY2D() { Release(); }

  // One owner per row: copying would free the rows twice, so an array is
  // only moved; the moved-from array is left empty.
  ARRAY2D(const ARRAY2D&) = delete;
  ARRAY2D& operator=(const ARRAY2D&) = delete;
  ARRAY2D(ARRAY2D&& other) noexcept
      : Cols(std::exchange(other.Cols, 0)), Rows(std::exchange(other.Rows, 0)),
        Data(std::exchange(other.Data, nullptr)) {}
  ARRAY2D& operator=(ARRAY2D&& other) noexcept {
    if (this != &other) {
      Release();
      Cols = std::exchange(other.Cols, 0);
      Rows = std::exchange(other.Rows, 0);
      Data = std::exchange(other.Data, nullptr);
    }
    return *this;
  }

  // Gives the array rows x cols elements, all zero. A new shape (both
  // dimensions positive) replaces the memory; the same shape keeps it and
  // zeroes it. A zero dimension changes nothing at all: the array keeps its
  // shape and contents (only Release empties an array).
  // Throws sd::Error when a dimension exceeds the 32-bit signed range, and
  // std::bad_alloc when memory runs out; the array is then empty.
  void Resize(std::uint32_t rows, std::uint32_t cols) {
    if (rows == 0 || cols == 0) return;
    constexpr std::uint32_t kLargest = std::numeric_limits<std::int32_t>::max();
    if (rows > kLargest || cols > kLargest) throw Error("An array of this size cannot be held");
    if (static_cast<std::int32_t>(rows) != Rows || static_cast<std::int32_t>(cols) != Cols) {
      Release();
      Data = Allocate(rows, cols);
      Rows = static_cast<std::int32_t>(rows);
      Cols = static_cast<std::int32_t>(cols);
    }
    for (std::int32_t r = 0; r < Rows; ++r)
      for (std::int32_t c = 0; c < Cols; ++c) Data[r][c] = T(0);
  }

  // Frees every row, then the row pointers; leaves the array empty (Data
  // null, 0 x 0). Does nothing on an empty array.
  void Release() {
    if (Data != nullptr) {
      for (std::int32_t r = 0; r < Rows; ++r) delete[] Data[r];
      delete[] Data;
    }
    Cols = 0;
    Rows = 0;
    Data = nullptr;
  }

  // The row pointers (Rows of them, each to Cols elements); null when empty.
  T** GetData() const { return Data; }

  std::int32_t Cols = 0;  // elements per row; 0 when empty
  std::int32_t Rows = 0;  // rows; 0 when empty
  T** Data = nullptr;     // Data[r][c] is row r, column c

 private:
  // Rows of cols elements each; on failure frees what it got and rethrows.
  static T** Allocate(std::uint32_t rows, std::uint32_t cols) {
    T** data = new T*[rows]();
    try {
      for (std::uint32_t r = 0; r < rows; ++r) data[r] = new T[cols];
    } catch (...) {
      for (std::uint32_t r = 0; r < rows; ++r) delete[] data[r];
      delete[] data;
      throw;
    }
    return data;
  }
};

}  // namespace sd
