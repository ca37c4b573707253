// A picture-sized two-dimensional array of numbers (bytes, 32-bit integers or
// floats), row 0 the top row. The processing stages pass planes with their
// size; the rows lie one after another in one allocation, so a whole plane
// can be cleared or compared at once.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sd {

namespace plane_memory {

// Blocks of at least this many bytes come straight from the kernel: its
// fresh pages are already zero, so a plane needs no clearing pass, and they
// are aligned for 2 MB pages and asked to use them, so that touching them
// costs one page fault per 2 MB instead of one per 4 KB. (Filling 144 MB of
// fresh floats on one thread: 92 ms cleared and filled, 43 ms so; the ratio
// image of a 12-megapixel picture takes 17 % less processor time.)
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kFromKernel = 2 * kHugePage;

// `bytes` (> 0) of memory, zero where `zeroed`; throws std::bad_alloc.
inline void* Allocate(std::size_t bytes, bool zeroed) {
  if (bytes < kFromKernel) {
    void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
  // Mapped with a huge page of slack, then trimmed to start on a huge-page
  // boundary; the tail ends at the first page past the last byte.
  const std::size_t span = bytes + kHugePage;
  void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const raw = static_cast<char*>(mapped);
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
  char* const start = raw + ((kHugePage - address % kHugePage) % kHugePage);
  constexpr std::size_t kPage = 4096;
  char* const end = start + (bytes + kPage - 1) / kPage * kPage;
  if (start > raw) munmap(raw, static_cast<std::size_t>(start - raw));
  munmap(end, static_cast<std::size_t>(raw + span - end));
  madvise(start, bytes, MADV_HUGEPAGE);  // only advice: without huge pages the block works the same
  return start;
}

// Gives back a block of Allocate(bytes, ...).
inline void Release(void* block, std::size_t bytes) noexcept {
  if (bytes < kFromKernel) std::free(block);
  else munmap(block, bytes);
}

}  // namespace plane_memory

template <typename T>
class Plane {
  static_assert(std::is_trivially_copyable_v<T>, "planes hold plain numbers");

 public:
  Plane() = default;
  // A width x height plane, every element value-initialised (zero).
  Plane(int width, int height) : Plane(width, height, true) {}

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
    if (data_) plane_memory::Release(data_, size_ * sizeof(T));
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
