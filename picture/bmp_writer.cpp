/*
 * Writes a whole bitmap front to back in one pass, with no seeking. The sizes are worked out first
 * because the header states them; the palette and the rows follow, every row going through one
 * padded buffer.
 */
#include "picture/bmp_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace sd {
namespace {

void Put16(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}
// Low half first: 0x01020304 becomes the bytes 04 03 02 01, whatever the host's byte order.
void Put32(std::uint8_t* p, std::uint32_t value) {
  Put16(p, value);
  Put16(p + 2, value >> 16);
}

}  // namespace

void WriteBmp(std::FILE* file, const Bitmap& bitmap) {
  const bool indexed = bitmap.Format() == PixelFormat::Indexed8;
  const std::uint32_t paletteBytes = indexed ? 256 * 4 : 0;
  const std::uint32_t pixelOffset = 14 + 40 + paletteBytes;
  // kMaxPixels keeps every size below 2^32.
  const std::uint32_t stride = static_cast<std::uint32_t>((bitmap.RowBytes() + 3) / 4 * 4);
  // A 24-bit picture 5 wide and 2 high has 15-byte rows, a stride of 16 and 32 image bytes.
  const std::uint32_t imageBytes = stride * static_cast<std::uint32_t>(bitmap.Height());

  // Fields not set below, such as the compression at info + 16, stay zero.
  std::array<std::uint8_t, 54> header{};
  header[0] = 'B';
  header[1] = 'M';
  Put32(&header[2], pixelOffset + imageBytes);
  Put32(&header[10], pixelOffset);
  std::uint8_t* info = &header[14];
  Put32(info, 40);
  Put32(info + 4, static_cast<std::uint32_t>(bitmap.Width()));
  Put32(info + 8, static_cast<std::uint32_t>(bitmap.Height()));
  Put16(info + 12, 1);
  Put16(info + 14, indexed ? 8 : 24);
  Put32(info + 20, imageBytes);
  Put32(info + 32, indexed ? 256 : 0);
  std::fwrite(header.data(), 1, header.size(), file);

  if (indexed) {
    std::array<std::uint8_t, 256 * 4> table{};
    for (int i = 0; i < 256; ++i) {
      const PaletteEntry& entry = bitmap.Palette().entries[i];
      table[4 * i] = entry.blue;
      table[4 * i + 1] = entry.green;
      table[4 * i + 2] = entry.red;
    }
    std::fwrite(table.data(), 1, table.size(), file);
  }

  // Each row overwrites only the first RowBytes() bytes, so the padding after them stays zero
  // throughout.
  std::vector<std::uint8_t> row(stride, 0);
  // The positive height in the header means that the bottom row comes first.
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    std::copy_n(bitmap.Row(y), bitmap.RowBytes(), row.begin());
    if (std::fwrite(row.data(), 1, row.size(), file) != row.size()) return;
  }
}

}  // namespace sd
