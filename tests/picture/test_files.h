// Helpers of the picture tests: a scratch folder, whole-file reads and
// writes, and a builder of BMP files with any header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "core/validity.h"
#include "picture/row_stream.h"

namespace sd::test {

using Bytes = std::vector<std::uint8_t>;

// A new empty folder, removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  // The names of the files in the folder, sorted.
  std::vector<std::string> Names() const;
  static std::vector<std::string> NamesIn(const std::filesystem::path& folder);

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// A BMP file described field by field; Build() lays it out. The defaults
// make a valid 2 x 2 24-bit bottom-up file.
struct BmpLayout {
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::uint16_t bitsPerPixel = 24;
  std::uint32_t compression = 0;
  std::uint32_t infoSize = 40;
  std::uint32_t colorsUsed = 0;
  Bytes afterInfo;                 // masks and palette, as stored
  Bytes pixels;                    // as stored; empty: zero bytes for every row
  std::int64_t pixelOffset = -1;   // -1: right after afterInfo
  std::int64_t length = -1;        // -1: everything; else cut to this length
  Bytes Build() const;
};

// The padded length of one stored row.
std::size_t BmpStride(std::int32_t width, int bitsPerPixel);

// The message of the sd::Error that `action` throws ("" when it throws none).
template <typename Action>
std::string ErrorOf(Action action) {
  try {
    action();
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A picture whose every byte differs from its neighbours'.
Bitmap Pattern(int width, int height, PixelFormat format);
// A 24-bit picture of random bytes from a fixed seed: no format packs it small.
Bitmap Noise(int width, int height, std::uint32_t seed);

// Gives `sink` the rows of `picture` (and of `valid`, when not empty) in
// bands of `band` rows (the last one shorter), each band in a buffer of its
// own, and commits.
void WriteInBands(RowSink& sink, const Bitmap& picture, int band, const ValidityPlane& valid = {});

// Runs `action` with the process's file-size limit at `bytes` (and the
// signal a larger write raises ignored): writes past it fail with EFBIG
// ("File too large"), a stand-in for a full disk. The limit is restored after.
void WithFileSizeLimit(std::uint64_t bytes, const std::function<void()>& action);

}  // namespace sd::test
