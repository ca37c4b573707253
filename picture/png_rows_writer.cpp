#include "picture/png_rows_writer.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <array>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "picture/atomic_file.h"
#include "picture/error.h"
#include "picture/pixel_rows.h"
#include "picture/row_order.h"

namespace sd {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kUpFilter = 2;
// Filtered rows are handed to the compressor this many bytes at a time, and
// its output goes out in IDAT chunks of at most this size.
constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

void PutBigEndian(std::uint32_t value, std::uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// A PNG file written chunk by chunk, its rows compressed into one zlib
// stream by ISA-L's igzip at level 1: on a 12-megapixel detection picture
// 0.08 s against 0.34 s for zlib at its fastest level, for a file 9 %
// larger (14.4 against 13.2 MB), and the same pixels.
class PngRowsWriter final : public RowSink {
 public:
  PngRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette)
      : file_(path), order_(height), width_(width), palette_(palette),
        indexed_(format == PixelFormat::Indexed8), gray_(indexed_ && IsGrayPalette(palette)),
        rowBytes_(static_cast<std::size_t>(width) * (gray_ ? 1 : 3)),
        level_(ISAL_DEF_LVL1_DEFAULT), previous_(rowBytes_, 0), colour_(indexed_ && !gray_ ? rowBytes_ : 0),
        output_(kBufferBytes) {
    pending_.reserve(kBufferBytes + rowBytes_ + 1);
    isal_deflate_init(&stream_);
    stream_.level = 1;
    stream_.level_buf = level_.data();
    stream_.level_buf_size = static_cast<std::uint32_t>(level_.size());
    stream_.gzip_flag = IGZIP_ZLIB;

    std::fwrite(kSignature.data(), 1, kSignature.size(), file_.Stream());
    std::array<std::uint8_t, 13> header{};
    PutBigEndian(static_cast<std::uint32_t>(width), header.data());
    PutBigEndian(static_cast<std::uint32_t>(height), header.data() + 4);
    header[8] = 8;              // bits per sample
    header[9] = gray_ ? 0 : 2;  // gray, or red, green and blue
    // header[10..12]: deflate, adaptive filters, no interlacing (all 0)
    WriteChunk("IHDR", header.data(), header.size());
  }

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    order_.Take(count);
    const std::size_t inputBytes = static_cast<std::size_t>(width_) * (indexed_ ? 1 : 3);
    for (int i = 0; i < count; ++i) {
      AppendFilteredRow(pixels + i * inputBytes);
      if (pending_.size() >= kBufferBytes) Compress(false);
    }
  }

  void Commit() override {
    order_.RequireComplete();
    Compress(true);
    WriteChunk("IEND", nullptr, 0);
    file_.Commit();
  }

 private:
  // The row as PNG stores it (red, green, blue or gray), "up"-filtered: each
  // byte less the one above it. Rows of photographs resemble the row above
  // more than the pixel to the left (a smaller file than "sub").
  void AppendFilteredRow(const std::uint8_t* row) {
    if (!colour_.empty()) {
      IndexedRowToBgr(palette_, row, width_, colour_.data());
      row = colour_.data();
    }
    const std::size_t start = pending_.size();
    pending_.resize(start + 1 + rowBytes_);
    std::uint8_t* out = pending_.data() + start;
    *out++ = kUpFilter;
    std::uint8_t* above = previous_.data();
    if (gray_) {
      for (std::size_t i = 0; i < rowBytes_; ++i) {
        out[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        above[i] = row[i];
      }
      return;
    }
    for (std::size_t i = 0; i < rowBytes_; i += 3) {
      const std::uint8_t red = row[i + 2], green = row[i + 1], blue = row[i];
      out[i] = static_cast<std::uint8_t>(red - above[i]);
      out[i + 1] = static_cast<std::uint8_t>(green - above[i + 1]);
      out[i + 2] = static_cast<std::uint8_t>(blue - above[i + 2]);
      above[i] = red;
      above[i + 1] = green;
      above[i + 2] = blue;
    }
  }

  // Compresses the pending rows into IDAT chunks; `last` ends the stream.
  void Compress(bool last) {
    stream_.next_in = pending_.data();
    stream_.avail_in = static_cast<std::uint32_t>(pending_.size());
    stream_.end_of_stream = last ? 1 : 0;
    stream_.flush = NO_FLUSH;
    do {
      stream_.next_out = output_.data();
      stream_.avail_out = static_cast<std::uint32_t>(output_.size());
      if (isal_deflate(&stream_) != COMP_OK) throw Error("PNG error: the compression failed");
      const std::size_t produced = output_.size() - stream_.avail_out;
      if (produced > 0) WriteChunk("IDAT", output_.data(), produced);
    } while (stream_.avail_in > 0 || (last && stream_.internal_state.state != ZSTATE_END));
    file_.StartWriteback();
    pending_.clear();
  }

  void WriteChunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 8> head;
    PutBigEndian(static_cast<std::uint32_t>(size), head.data());
    std::copy(type, type + 4, head.begin() + 4);
    std::uint32_t crc = crc32_gzip_refl(0, head.data() + 4, 4);
    if (size > 0) crc = crc32_gzip_refl(crc, data, size);
    std::array<std::uint8_t, 4> tail;
    PutBigEndian(crc, tail.data());
    std::FILE* stream = file_.Stream();
    std::fwrite(head.data(), 1, head.size(), stream);
    if (size > 0) std::fwrite(data, 1, size, stream);
    std::fwrite(tail.data(), 1, tail.size(), stream);
    if (file_.WriteFailed()) throw Error(file_.WriteError());
  }

  AtomicFile file_;
  RowOrder order_;
  int width_;
  LogicalPalette palette_;
  bool indexed_, gray_;
  std::size_t rowBytes_;                // a row as PNG stores it, without its filter byte
  std::vector<std::uint8_t> level_;     // the compressor's working memory for its level
  std::vector<std::uint8_t> previous_;  // the row above, as stored
  std::vector<std::uint8_t> colour_;    // a palette row as blue, green, red; empty unless needed
  std::vector<std::uint8_t> pending_;   // filtered rows not compressed yet
  std::vector<std::uint8_t> output_;
  isal_zstream stream_{};
};

}  // namespace

std::unique_ptr<RowSink> CreatePngRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette) {
  return std::make_unique<PngRowsWriter>(path, width, height, format, palette);
}

}  // namespace sd
