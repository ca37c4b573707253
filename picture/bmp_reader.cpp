#include "picture/bmp_reader.h"

#include <array>
#include <cstring>
#include <vector>

#include "core/error.h"

namespace sd {
namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionBitFields = 3;
constexpr std::uint32_t kCompressionAlphaBitFields = 6;

[[noreturn]] void Invalid() { throw Error("Bitmap image is not valid"); }

std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::int32_t I32(const std::uint8_t* p) { return static_cast<std::int32_t>(U32(p)); }

void ReadExactly(const ByteSource& source, std::uint64_t offset, void* destination, std::size_t count) {
  if (source.ReadAt(offset, destination, count) != count) Invalid();
}

// What the headers say, checked for consistency with the file's length.
struct Layout {
  std::int32_t width = 0;
  std::int32_t height = 0;  // positive
  bool topDown = false;
  int bitsPerPixel = 0;
  std::uint32_t paletteCount = 0;  // 1-, 4- and 8-bit files only
  std::uint64_t paletteOffset = 0;
  std::uint64_t pixelOffset = 0;
  std::uint64_t rowStride = 0;     // bytes from one row of the file to the next
  std::size_t rowBytes = 0;        // bytes of one row that hold pixels
  std::array<int, 3> bgrByte{0, 1, 2};  // 32-bit: where blue, green and red lie in a pixel
};

// The byte of a 32-bit pixel that a colour mask selects; only whole bytes
// are accepted, which covers the masks that writers actually use.
int MaskByte(std::uint32_t mask) {
  for (int byte = 0; byte < 4; ++byte) {
    if (mask == std::uint32_t{0xFF} << (8 * byte)) return byte;
  }
  Invalid();
}

Layout ReadLayout(const ByteSource& source) {
  const std::uint64_t fileSize = source.Size();
  std::array<std::uint8_t, kFileHeaderSize + 124 + 16> header{};
  ReadExactly(source, 0, header.data(), kFileHeaderSize + 4);
  if (header[0] != 'B' || header[1] != 'M') Invalid();
  const std::uint32_t infoSize = U32(&header[14]);
  if (infoSize != 40 && infoSize != 52 && infoSize != 56 && infoSize != 108 && infoSize != 124) Invalid();
  ReadExactly(source, 0, header.data(), kFileHeaderSize + infoSize);
  const std::uint8_t* info = &header[kFileHeaderSize];

  Layout layout;
  layout.pixelOffset = U32(&header[10]);
  layout.width = I32(info + 4);
  const std::int32_t height = I32(info + 8);
  layout.bitsPerPixel = U16(info + 14);
  const std::uint32_t compression = U32(info + 16);
  const std::uint32_t colorsUsed = U32(info + 32);
  if (layout.width <= 0 || height == 0 || height == INT32_MIN) Invalid();
  layout.topDown = height < 0;
  layout.height = layout.topDown ? -height : height;

  std::uint64_t afterHeaders = kFileHeaderSize + infoSize;
  const int bpp = layout.bitsPerPixel;
  if (bpp == 32 && (compression == kCompressionBitFields || compression == kCompressionAlphaBitFields)) {
    // A 40-byte header is followed by the masks; the longer headers hold them.
    const std::uint8_t* masks = info + 40;
    if (infoSize == 40) {
      const std::uint32_t maskBytes = compression == kCompressionBitFields ? 12 : 16;
      ReadExactly(source, afterHeaders, header.data() + afterHeaders, maskBytes);
      afterHeaders += maskBytes;
    }
    layout.bgrByte = {MaskByte(U32(masks + 8)), MaskByte(U32(masks + 4)), MaskByte(U32(masks))};
  } else if (compression != kCompressionNone || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)) {
    Invalid();
  }

  layout.paletteOffset = afterHeaders;
  if (bpp <= 8) {
    layout.paletteCount = colorsUsed == 0 ? 1u << bpp : colorsUsed;
    if (layout.paletteCount > 1u << bpp) Invalid();
  }
  const std::uint64_t paletteEnd = layout.paletteOffset + 4 * std::uint64_t{layout.paletteCount};
  if (layout.pixelOffset < paletteEnd || layout.pixelOffset > fileSize) Invalid();

  // Every row but the last must be complete with its padding; the last one
  // needs only its pixels, as some writers drop its padding.
  const std::uint64_t rowBits = std::uint64_t(layout.width) * bpp;
  layout.rowStride = (rowBits + 31) / 32 * 4;
  layout.rowBytes = static_cast<std::size_t>((rowBits + 7) / 8);
  const std::uint64_t available = fileSize - layout.pixelOffset;
  if (available < layout.rowBytes) Invalid();
  const std::uint64_t fullRows = std::uint64_t(layout.height) - 1;
  if (fullRows > 0 && layout.rowStride > (available - layout.rowBytes) / fullRows) Invalid();
  return layout;
}

LogicalPalette ReadPalette(const ByteSource& source, const Layout& layout) {
  std::vector<std::uint8_t> bytes(4 * std::size_t{layout.paletteCount});
  ReadExactly(source, layout.paletteOffset, bytes.data(), bytes.size());
  LogicalPalette palette = MakeGrayPalette();
  palette.entries.fill(PaletteEntry{});
  for (std::uint32_t i = 0; i < layout.paletteCount; ++i) {
    const std::uint8_t* quad = &bytes[4 * i];
    palette.entries[i] = PaletteEntry{quad[2], quad[1], quad[0], 0};
  }
  return palette;
}

// Turns one row of the file into one row of the bitmap.
void DecodeRow(const Layout& layout, const std::uint8_t* in, std::uint8_t* out) {
  const int width = layout.width;
  switch (layout.bitsPerPixel) {
    case 24:
      std::memcpy(out, in, std::size_t(width) * 3);
      return;
    case 32:
      for (int x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[layout.bgrByte[0]];
        out[1] = in[layout.bgrByte[1]];
        out[2] = in[layout.bgrByte[2]];
      }
      return;
    default: {
      // 1, 4 or 8 bits per palette index, the leftmost pixel in the high bits.
      const int bits = layout.bitsPerPixel;
      const int perByte = 8 / bits;
      const unsigned mask = (1u << bits) - 1;
      for (int x = 0; x < width; ++x) {
        const int shift = 8 - bits * (x % perByte + 1);
        const unsigned index = (in[x / perByte] >> shift) & mask;
        if (index >= layout.paletteCount) Invalid();
        out[x] = static_cast<std::uint8_t>(index);
      }
    }
  }
}

class BmpDecoder final : public RowDecoder {
 public:
  BmpDecoder(const ByteSource& source, const PixelLimit& limit) : source_(source), layout_(ReadLayout(source)) {
    CheckPixelLimit(layout_.width, layout_.height, limit);
    const bool indexed = layout_.bitsPerPixel <= 8;
    SetShape(layout_.width, layout_.height, indexed ? PixelFormat::Indexed8 : PixelFormat::Bgr24,
             indexed ? ReadPalette(source, layout_) : MakeGrayPalette());
    stored_.resize(layout_.rowBytes);
  }

  void ReadNextRow(std::uint8_t* row) override {
    // Bottom-up files store the top row last.
    const std::uint64_t fileRow = layout_.topDown ? next_ : std::uint64_t(layout_.height) - 1 - next_;
    ReadExactly(source_, layout_.pixelOffset + fileRow * layout_.rowStride, stored_.data(), stored_.size());
    DecodeRow(layout_, stored_.data(), row);
    ++next_;
  }
  void Rewind() override { next_ = 0; }

 private:
  const ByteSource& source_;
  Layout layout_;
  std::vector<std::uint8_t> stored_;  // one row as the file stores it
  std::uint64_t next_ = 0;
};

}  // namespace

std::unique_ptr<RowDecoder> OpenBmpDecoder(const ByteSource& source, const PixelLimit& limit) {
  return std::make_unique<BmpDecoder>(source, limit);
}

Bitmap ReadBmp(const ByteSource& source, std::int64_t maxPixels) {
  BmpDecoder decoder(source, maxPixels);
  return DecodeWhole(decoder);
}

}  // namespace sd
