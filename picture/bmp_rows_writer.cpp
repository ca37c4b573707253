#include "picture/bmp_rows_writer.h"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture/atomic_file.h"
#include "picture/error.h"
#include "picture/row_order.h"

namespace sd {
namespace {

void Put16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t value) {
  Put16(p, value);
  Put16(p + 2, value >> 16);
}

// Rows gathered before they go to the file: large writes, whatever the bands.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// The bytes before the pixels: the two headers and an 8-bit picture's palette.
std::uint32_t PixelOffset(PixelFormat format) { return 14 + 40 + (format == PixelFormat::Indexed8 ? 256 * 4 : 0); }

class BmpRowsWriter final : public RowSink {
 public:
  BmpRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette,
                std::uint32_t stride)
      : file_(path), order_(height), height_(height),
        rowBytes_(static_cast<std::size_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1)),
        stride_(stride), pixelOffset_(PixelOffset(format)),
        chunkRows_(std::clamp<std::size_t>(kChunkBytes / stride, 1, static_cast<std::size_t>(height))),
        chunk_(chunkRows_ * stride, 0) {
    WriteHeaders(width, format, palette);
  }

  // The chunk fills from its end: the rows of a bottom-up file lie in the
  // reverse of the order they come in.
  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    order_.Take(count);
    for (int i = 0; i < count; ++i, pixels += rowBytes_) {
      if (pending_ == chunkRows_) Flush();
      ++pending_;
      ++copied_;
      std::copy_n(pixels, rowBytes_, chunk_.end() - static_cast<std::ptrdiff_t>(pending_ * stride_));
    }
  }

  void Commit() override {
    order_.RequireComplete();
    Flush();
    file_.Commit();
  }

 private:
  void WriteHeaders(int width, PixelFormat format, const LogicalPalette& palette) {
    const bool indexed = format == PixelFormat::Indexed8;
    const std::uint32_t imageBytes = stride_ * static_cast<std::uint32_t>(height_);
    std::array<std::uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    Put32(&header[2], pixelOffset_ + imageBytes);
    Put32(&header[10], pixelOffset_);
    std::uint8_t* info = &header[14];
    Put32(info, 40);
    Put32(info + 4, static_cast<std::uint32_t>(width));
    Put32(info + 8, static_cast<std::uint32_t>(height_));
    Put16(info + 12, 1);
    Put16(info + 14, indexed ? 8 : 24);
    Put32(info + 20, imageBytes);
    Put32(info + 32, indexed ? 256 : 0);
    std::fwrite(header.data(), 1, header.size(), file_.Stream());
    if (indexed) {
      std::array<std::uint8_t, 256 * 4> table{};
      for (int i = 0; i < 256; ++i) {
        const PaletteEntry& entry = palette.entries[i];
        table[4 * i] = entry.blue;
        table[4 * i + 1] = entry.green;
        table[4 * i + 2] = entry.red;
      }
      std::fwrite(table.data(), 1, table.size(), file_.Stream());
    }
    if (file_.WriteFailed()) throw Error(file_.WriteError());
  }

  // Writes the pending rows, the last `pending_` of the chunk, to their
  // place: the lowest of them, row copied_ - 1, is row height - copied_ of
  // the bottom-up file, the others follow it.
  void Flush() {
    if (pending_ == 0) return;
    const std::size_t bytes = pending_ * stride_;
    const off_t offset =
        static_cast<off_t>(pixelOffset_) + static_cast<off_t>(height_ - copied_) * static_cast<off_t>(stride_);
    std::FILE* stream = file_.Stream();
    if (::fseeko(stream, offset, SEEK_SET) != 0 ||
        std::fwrite(chunk_.data() + chunk_.size() - bytes, 1, bytes, stream) != bytes)
      throw Error(file_.WriteError());
    file_.StartWriteback();  // the disk writes while the next chunk is made
    pending_ = 0;
  }

  AtomicFile file_;
  RowOrder order_;
  int height_;
  std::size_t rowBytes_;
  std::size_t stride_;
  std::uint32_t pixelOffset_;
  std::size_t chunkRows_;
  std::vector<std::uint8_t> chunk_;
  std::size_t pending_ = 0;  // rows at the end of chunk_ not yet written
  int copied_ = 0;           // rows taken into chunk_, from the top
};

}  // namespace

std::unique_ptr<RowSink> CreateBmpRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette) {
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1);
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  const std::uint64_t fileBytes = PixelOffset(format) + stride * static_cast<std::uint64_t>(height);
  if (fileBytes > 0xFFFFFFFFu)
    throw Error("Picture is too large for a BMP file: " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
  return std::make_unique<BmpRowsWriter>(path, width, height, format, palette, static_cast<std::uint32_t>(stride));
}

}  // namespace sd
