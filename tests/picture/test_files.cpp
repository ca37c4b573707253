/*
 * Supplies the picture tests with scratch folders, whole-file input and output, hand-laid BMP
 * bytes and repeatable pictures. A typical test makes a picture with Pattern or Noise, sends it
 * through WriteInBands to a RowSink, and compares the file with ReadFile. Failures of the helpers
 * are thrown as std::runtime_error, not sd::Error, so ErrorOf lets them through. WithFileSizeLimit
 * changes state of the whole process while its action runs.
 */
#include "tests/picture/test_files.h"

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace sd::test {

TempDir::TempDir() {
  // mkdtemp overwrites the X's in place, so the pattern must be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "sd-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken away the folder's permissions, which would block the removal. The
  // error_code overloads report failure without throwing from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempDir::Names() const { return NamesIn(path_); }

std::vector<std::string> TempDir::NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::size_t BmpStride(std::int32_t width, int bitsPerPixel) {
  // Rounds the bits up to whole 32-bit words: 2 pixels of 24 bits give (48 + 31) / 32 = 2 words, 8
  // bytes.
  return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

namespace {
void Put(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
}  // namespace

Bytes BmpLayout::Build() const {
  Bytes pixelBytes = pixels;
  if (pixelBytes.empty() && width > 0) {
    // A negative height still needs a positive row count; widening to 64 bits first keeps abs
    // defined for the lowest int32 value.
    pixelBytes.assign(BmpStride(width, bitsPerPixel) * static_cast<std::size_t>(std::abs(std::int64_t{height})), 0);
  }
  const std::uint32_t offset =
      pixelOffset >= 0 ? static_cast<std::uint32_t>(pixelOffset) : 14 + infoSize + afterInfo.size();
  Bytes out{'B', 'M'};
  // With the defaults the offset is 14 + 40 = 54 and the size 54 + 16 = 70. A later cut by
  // `length` leaves this field at the full size.
  Put(out, offset + pixelBytes.size(), 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, infoSize, 4);
  Put(out, static_cast<std::uint32_t>(width), 4);
  Put(out, static_cast<std::uint32_t>(height), 4);
  Put(out, 1, 2);
  Put(out, bitsPerPixel, 2);
  Put(out, compression, 4);
  Put(out, static_cast<std::uint32_t>(pixelBytes.size()), 4);
  Put(out, 2835, 4);
  Put(out, 2835, 4);
  Put(out, colorsUsed, 4);
  Put(out, 0, 4);
  // The 40 bytes of fields are written even when infoSize is smaller; a larger one is filled up
  // with zeros.
  out.resize(14 + std::max<std::uint32_t>(infoSize, 40), 0);
  out.insert(out.end(), afterInfo.begin(), afterInfo.end());
  // A far pixelOffset leaves a zero gap; a near one changes the header field but cuts nothing
  // already written.
  out.resize(std::max<std::size_t>(out.size(), offset), 0);
  out.insert(out.end(), pixelBytes.begin(), pixelBytes.end());
  if (length >= 0) out.resize(static_cast<std::size_t>(length));
  return out;
}

Bitmap Pattern(int width, int height, PixelFormat format) {
  Bitmap bitmap(width, height, format);
  for (int y = 0; y < height; ++y)
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) bitmap.Row(y)[i] = static_cast<std::uint8_t>(31 * y + 7 * i);
  return bitmap;
}

// The seed is the state of a linear congruential generator modulo 2^32; the top byte is taken
// because the low bits repeat soonest.
Bitmap Noise(int width, int height, std::uint32_t seed) {
  Bitmap bitmap(width, height, PixelFormat::Bgr24);
  for (int y = 0; y < height; ++y)
    for (std::size_t i = 0; i < bitmap.RowBytes(); ++i) bitmap.Row(y)[i] = (seed = seed * 1664525 + 1013904223) >> 24;
  return bitmap;
}

void WriteInBands(RowSink& sink, const Bitmap& picture, int band, const ValidityPlane& valid) {
  // `band` must be at least 1, or `top` never advances. Eleven rows in bands of 7 go as 7 and 4.
  for (int top = 0; top < picture.Height(); top += band) {
    const int count = std::min(band, picture.Height() - top);
    Bytes pixels, validity;
    for (int y = top; y < top + count; ++y) {
      pixels.insert(pixels.end(), picture.Row(y), picture.Row(y) + picture.RowBytes());
      if (!valid.Empty()) validity.insert(validity.end(), valid.Row(y), valid.Row(y) + valid.Width());
    }
    sink.WriteRows(count, pixels.data(), valid.Empty() ? nullptr : validity.data());
  }
  sink.Commit();
}

void WithFileSizeLimit(std::uint64_t bytes, const std::function<void()>& action) {
  rlimit old{};
  if (::getrlimit(RLIMIT_FSIZE, &old) != 0) throw std::runtime_error("getrlimit failed");
  // Ignored before the limit drops, since the signal's default action ends the process.
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  // Lowering just the soft limit lets an unprivileged process raise it again.
  limited.rlim_cur = bytes;
  if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit failed");
  try {
    action();
  } catch (...) {
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    throw;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
}

}  // namespace sd::test
