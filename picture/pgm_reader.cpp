/*
 * Decodes binary PGM pictures to 8-bit gray rows, top first. The constructor walks the header,
 * checks the sizes and remembers where the pixels start; each row is then read at an offset
 * computed from the row counter and scaled from the file's maximum value to 0..255. Reading a
 * whole picture runs the same decoder.
 */
#include "picture/pgm_reader.h"

#include <cctype>
#include <vector>

#include "core/error.h"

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

  // Gives -1 at the end of the data, which is neither space nor digit, so a cut-off header ends in
  // Invalid.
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

class PgmDecoder final : public RowDecoder {
 public:
  PgmDecoder(const ByteSource& source, const PixelLimit& limit) : source_(source) {
    HeaderReader header(source);
    if (header.Next() != 'P' || header.Next() != '5') Invalid();
    const int width = header.Number();
    const int height = header.Number();
    maxval_ = header.Number();
    if (width == 0 || height == 0 || maxval_ == 0 || maxval_ > 65535) Invalid();
    CheckPixelLimit(width, height, limit);
    sampleBytes_ = maxval_ < 256 ? 1 : 2;
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * sampleBytes_;
    // The header offset grows only on successful reads, so it never passes the size and the
    // subtraction cannot wrap. With 9-digit sides the product stays near 2e18, within 64 bits. A
    // file too short is refused before the row buffer is allocated.
    if (source.Size() - header.Offset() < rowBytes * static_cast<std::uint64_t>(height)) Invalid();
    pixelOffset_ = header.Offset();
    stored_.resize(rowBytes);
    SetShape(width, height, PixelFormat::Indexed8);
  }

  void ReadNextRow(std::uint8_t* out) override {
    if (source_.ReadAt(pixelOffset_ + stored_.size() * next_, stored_.data(), stored_.size()) != stored_.size())
      Invalid();
    // Counted only after a full read, so a failed row is tried again by the next call.
    ++next_;
    const std::uint8_t* row = stored_.data();
    for (int x = 0; x < Width(); ++x) {
      // Two-byte samples have the high byte first.
      unsigned v = sampleBytes_ == 1 ? row[x] : row[2 * x] << 8 | row[2 * x + 1];
      if (v > static_cast<unsigned>(maxval_)) v = maxval_;  // out of range: taken as white
      // Adding half of maxval_ rounds to nearest: with maxval_ 100, sample 50 gives (12750 + 50) /
      // 100 = 128.
      out[x] = static_cast<std::uint8_t>(maxval_ == 255 ? v : (v * 255u + maxval_ / 2) / maxval_);
    }
  }
  void Rewind() override { next_ = 0; }

 private:
  const ByteSource& source_;
  int maxval_ = 0;
  int sampleBytes_ = 1;
  std::uint64_t pixelOffset_ = 0;
  std::vector<std::uint8_t> stored_;  // one row as the file stores it
  std::uint64_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowDecoder> OpenPgmDecoder(const ByteSource& source, const PixelLimit& limit) {
  return std::make_unique<PgmDecoder>(source, limit);
}

Bitmap ReadPgm(const ByteSource& source, std::int64_t maxPixels) {
  PgmDecoder decoder(source, maxPixels);
  return DecodeWhole(decoder);
}

}  // namespace sd
