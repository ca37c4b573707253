#include "picture/pgm_reader.h"

#include <cctype>
#include <vector>

#include "picture/error.h"

namespace sd {
namespace {

[[noreturn]] void Invalid() { throw Error("PGM image is not valid"); }

// Walks the header byte by byte.
class HeaderReader {
 public:
  explicit HeaderReader(const ByteSource& source) : source_(source) {}

  // The next decimal number after white space and comments; at most
  // 9 digits, so it fits an int.
  int Number() {
    int c = Next();
    while (std::isspace(c) || c == '#') {
      if (c == '#') {
        while (c != '\n' && c != '\r' && c != -1) c = Next();
      }
      c = Next();
    }
    if (!std::isdigit(c)) Invalid();
    long value = 0;
    for (int digits = 0; std::isdigit(c); ++digits, c = Next()) {
      if (digits == 9) Invalid();
      value = value * 10 + (c - '0');
    }
    if (!std::isspace(c)) Invalid();  // the one byte that ends each word
    return static_cast<int>(value);
  }

  int Next() {
    std::uint8_t byte = 0;
    if (source_.ReadAt(offset_, &byte, 1) != 1) return -1;
    ++offset_;
    return byte;
  }

  std::uint64_t Offset() const { return offset_; }

 private:
  const ByteSource& source_;
  std::uint64_t offset_ = 0;
};

}  // namespace

Bitmap ReadPgm(const ByteSource& source, std::int64_t maxPixels) {
  HeaderReader header(source);
  if (header.Next() != 'P' || header.Next() != '5') Invalid();
  const int width = header.Number();
  const int height = header.Number();
  const int maxval = header.Number();
  if (width == 0 || height == 0 || maxval == 0 || maxval > 65535) Invalid();
  CheckPictureSize(width, height, maxPixels);

  const int sampleBytes = maxval < 256 ? 1 : 2;
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * sampleBytes;
  if (source.Size() - header.Offset() < rowBytes * static_cast<std::uint64_t>(height)) Invalid();

  Bitmap bitmap(width, height, PixelFormat::Indexed8);
  std::vector<std::uint8_t> row(rowBytes);
  for (int y = 0; y < height; ++y) {
    if (source.ReadAt(header.Offset() + rowBytes * y, row.data(), row.size()) != row.size()) Invalid();
    std::uint8_t* out = bitmap.Row(y);
    for (int x = 0; x < width; ++x) {
      unsigned v = sampleBytes == 1 ? row[x] : row[2 * x] << 8 | row[2 * x + 1];
      if (v > static_cast<unsigned>(maxval)) v = maxval;  // out of range: taken as white
      out[x] = static_cast<std::uint8_t>(maxval == 255 ? v : (v * 255u + maxval / 2) / maxval);
    }
  }
  return bitmap;
}

}  // namespace sd
