// The in-memory picture: a width, a height, a pixel format and rows of pixels.
//
//   Indexed8: one byte per pixel, an index into a 256-entry palette;
//             with the gray palette the byte is the gray level itself.
//   Bgr24:    three bytes per pixel, blue, green, red, in this order.
//
// Row 0 is the top row. Rows are reached one at a time through Row(y); code
// that walks pixels asks for a row and never assumes where the next one lies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "core/plane.h"

namespace sd {

enum class PixelFormat { Indexed8, Bgr24 };

struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};

// A logical palette record: version, entry count and the entries.
struct LogicalPalette {
  std::uint16_t version = 0x300;
  std::uint16_t count = 256;
  std::array<PaletteEntry, 256> entries{};
  bool operator==(const LogicalPalette&) const = default;
};

// A new gray palette: version 0x300, 256 entries, entry i = (i, i, i), flags 0.
LogicalPalette MakeGrayPalette();

// True when entry i of `palette` is (i, i, i) for every i, whatever the flags.
bool IsGrayPalette(const LogicalPalette& palette);

// The largest picture the system accepts, in pixels (2^30, a gigapixel).
// Readers refuse a larger one before allocating anything.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 30;

// Throws sd::Error with a clear message when width x height pixels cannot be
// held: a negative side, or more than `maxPixels` (at most kMaxPixels; the
// fuzzers pass a smaller limit to stay within their memory budget).
void CheckPictureSize(std::int64_t width, std::int64_t height, std::int64_t maxPixels = kMaxPixels);

// The allocator of a bitmap's pixels: the blocks of plane_memory, as for
// planes, and bytes that a resize leaves unset, so that a picture that is
// about to be overwritten is not filled first.
template <typename T>
struct PixelAllocator {
  using value_type = T;
  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(plane_memory::Allocate(n * sizeof(T), false)); }
  void deallocate(T* p, std::size_t) noexcept { plane_memory::Release(p); }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
  friend bool operator==(const PixelAllocator&, const PixelAllocator&) { return true; }
};

class Bitmap {
 public:
  // An empty 24-bit bitmap of 0 x 0 pixels.
  Bitmap() = default;
  // A white bitmap of the given size and format; 8-bit ones get the gray palette.
  Bitmap(int width, int height, PixelFormat format);
  // The same with its pixel bytes unset, for a caller that writes every one
  // of them before the bitmap is read: no time is spent filling it white
  // first.
  static Bitmap Unfilled(int width, int height, PixelFormat format);

  int Width() const { return width_; }
  int Height() const { return height_; }
  PixelFormat Format() const { return format_; }
  bool Empty() const { return width_ == 0 || height_ == 0; }
  int BytesPerPixel() const { return format_ == PixelFormat::Bgr24 ? 3 : 1; }
  // Bytes of pixel data in one row: width x bytes per pixel.
  std::size_t RowBytes() const { return static_cast<std::size_t>(width_) * BytesPerPixel(); }

  std::uint8_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * RowBytes(); }
  const std::uint8_t* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * RowBytes(); }

  // The palette of an 8-bit bitmap (kept, but unused, in a 24-bit one).
  const LogicalPalette& Palette() const { return palette_; }
  // Replaces the palette; the pixel bytes (palette indexes) keep their values.
  void SetPalette(const LogicalPalette& palette) { palette_ = palette; }

  // The working-pane resize rule: the area that the old and the new size
  // share, counted from the top-left corner, keeps its pixels; the rest
  // becomes white (255 in every byte). The same size changes nothing.
  void SetWidth(int width) { SetSize(width, height_); }
  void SetHeight(int height) { SetSize(width_, height); }
  void SetSize(int width, int height);

  // The same format changes nothing. Another format keeps the size and makes
  // every pixel white; an 8-bit bitmap then has the gray palette.
  void SetPixelFormat(PixelFormat format);

  bool operator==(const Bitmap&) const = default;

 private:
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::Bgr24;
  LogicalPalette palette_ = MakeGrayPalette();
  std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels_;
};

}  // namespace sd
