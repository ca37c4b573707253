/*
 * Writes BMP files with 8-bit palette or 24-bit pixels from rows that arrive top first.
 * CreateBmpRowsWriter checks that the size fits the format and works out the padded row length,
 * which fixes the file size that BackwardFile needs up front. WriteRows then puts each row in
 * front of the one before, and Commit adds palette and headers before the file replaces its
 * target.
 */
#include "picture/bmp_rows_writer.h"

#include <array>
#include <cstdint>
#include <string>

#include "core/error.h"
#include "picture/backward_file.h"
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

// The bytes before the pixels: the two headers and an 8-bit picture's palette.
std::uint32_t PixelOffset(PixelFormat format) { return 14 + 40 + (format == PixelFormat::Indexed8 ? 256 * 4 : 0); }

// The rows of a bottom-up file lie in the reverse of the order they come
// in: the file is written from its end, the headers last.
class BmpRowsWriter final : public RowSink {
 public:
  // The size given to file_ must equal padding, pixels, palette and headers together, as
  // BackwardFile refuses to commit while bytes are missing.
  BmpRowsWriter(const std::string& path, int width, int height, PixelFormat format, const LogicalPalette& palette,
                std::uint32_t stride)
      : file_(path, PixelOffset(format) + std::uint64_t{stride} * static_cast<std::uint32_t>(height)),
        order_(height), width_(width), height_(height), format_(format), palette_(palette),
        rowBytes_(static_cast<std::size_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1)), stride_(stride) {}

  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    order_.Take(count);
    static constexpr std::uint8_t kZeros[3] = {};
    for (int i = 0; i < count; ++i, pixels += rowBytes_) {
      // Padding follows the pixels in the file, so it goes in first. A 24-bit row 5 pixels wide
      // has 15 bytes and a stride of 16, hence one zero; the gap never exceeds three.
      file_.Prepend(kZeros, stride_ - rowBytes_);
      file_.Prepend(pixels, rowBytes_);
    }
  }

  void Commit() override {
    order_.RequireComplete();
    WriteHeaders();
    file_.Commit();
  }

 private:
  void WriteHeaders() {
    // The palette lies between headers and pixels, so it must be prepended before the header.
    const bool indexed = format_ == PixelFormat::Indexed8;
    if (indexed) {
      std::array<std::uint8_t, 256 * 4> table{};
      for (int i = 0; i < 256; ++i) {
        const PaletteEntry& entry = palette_.entries[i];
        table[4 * i] = entry.blue;
        table[4 * i + 1] = entry.green;
        table[4 * i + 2] = entry.red;
      }
      file_.Prepend(table.data(), table.size());
    }
    const std::uint32_t pixelOffset = PixelOffset(format_);
    // Cannot wrap, as CheckBmpSize has held the whole file to 32 bits.
    const std::uint32_t imageBytes = stride_ * static_cast<std::uint32_t>(height_);
    // Fields not set below stay zero, among them the compression at info + 16, which means
    // uncompressed.
    std::array<std::uint8_t, 54> header{};
    header[0] = 'B';
    header[1] = 'M';
    Put32(&header[2], pixelOffset + imageBytes);
    Put32(&header[10], pixelOffset);
    std::uint8_t* info = &header[14];
    Put32(info, 40);
    Put32(info + 4, static_cast<std::uint32_t>(width_));
    // A positive height marks the rows as bottom-up.
    Put32(info + 8, static_cast<std::uint32_t>(height_));
    Put16(info + 12, 1);
    Put16(info + 14, indexed ? 8 : 24);
    Put32(info + 20, imageBytes);
    Put32(info + 32, indexed ? 256 : 0);
    file_.Prepend(header.data(), header.size());
  }

  BackwardFile file_;
  RowOrder order_;
  int width_, height_;
  PixelFormat format_;
  LogicalPalette palette_;
  std::size_t rowBytes_;
  std::size_t stride_;
};

}  // namespace

// Computes in 64 bits so that an oversized product is caught, not wrapped: 40000 x 40000 at 24
// bits needs 4.8 billion bytes and is refused, while 8-bit passes.
void CheckBmpSize(int width, int height, PixelFormat format) {
  const std::uint64_t rowBytes = static_cast<std::uint64_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1);
  const std::uint64_t stride = (rowBytes + 3) / 4 * 4;
  const std::uint64_t fileBytes = PixelOffset(format) + stride * static_cast<std::uint64_t>(height);
  if (fileBytes > 0xFFFFFFFFu)
    throw Error("Picture is too large for a BMP file: " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels");
}

std::unique_ptr<RowSink> CreateBmpRowsWriter(const std::string& path, int width, int height, PixelFormat format,
                                             const LogicalPalette& palette) {
  // Comes before the temporary file is created and the stride is narrowed to 32 bits.
  CheckBmpSize(width, height, format);
  const std::uint64_t stride = (static_cast<std::uint64_t>(width) * (format == PixelFormat::Bgr24 ? 3 : 1) + 3) / 4 * 4;
  return std::make_unique<BmpRowsWriter>(path, width, height, format, palette, static_cast<std::uint32_t>(stride));
}

}  // namespace sd
