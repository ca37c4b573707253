#include "geo/tile_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace sd::geo {

TileDeflater::TileDeflater() : compressor_(libdeflate_alloc_compressor(6)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

TileDeflater::~TileDeflater() { libdeflate_free_compressor(compressor_); }

std::uint32_t TileDeflater::Store(const std::vector<std::uint8_t>& raw, std::string& out) {
  // Compressed here first: `out` grows by the stream's size alone, not by
  // the bound, for the many tiles held until they are written.
  compressed_.resize(libdeflate_zlib_compress_bound(compressor_, raw.size()));
  const std::size_t size =
      libdeflate_zlib_compress(compressor_, raw.data(), raw.size(), compressed_.data(), compressed_.size());
  if (size == 0) throw std::bad_alloc();  // the bound always suffices
  const std::uint32_t size32 = static_cast<std::uint32_t>(size);
  char leader[4];
  std::memcpy(leader, &size32, 4);
  out.append(leader, 4);
  out.append(reinterpret_cast<const char*>(compressed_.data()), size);
  out.append(reinterpret_cast<const char*>(compressed_.data()) + size - 4, 4);
  return size32;
}

void TileDeflater::Compress(const TileRow& row, int column, std::string& out, StoredTile& tile) {
  const int left = column * kCogTile;
  const int across = std::min(kCogTile, row.width - left);
  const std::size_t tileRowBytes = static_cast<std::size_t>(kCogTile) * row.bands;
  raw_.assign(tileRowBytes * kCogTile, 0);
  for (int y = 0; y < row.rows; ++y)
    std::memcpy(&raw_[y * tileRowBytes], &row.pixels[(static_cast<std::size_t>(y) * row.width + left) * row.bands],
                static_cast<std::size_t>(across) * row.bands);
  tile.imageBytes = Store(raw_, out);
  if (!row.masked) return;
  constexpr std::size_t kMaskRowBytes = kCogTile / 8;
  raw_.assign(kMaskRowBytes * kCogTile, 0);
  for (int y = 0; y < row.rows; ++y) {
    const std::uint8_t* valid = &row.mask[static_cast<std::size_t>(y) * row.width + left];
    std::uint8_t* bits = &raw_[y * kMaskRowBytes];
    int x = 0;
    for (; x + 8 <= across; x += 8) {
      // Eight mask bytes (0 or 255) to one: byte i keeps bit 7 - i, and the
      // product gathers them in its top byte.
      std::uint64_t eight;
      std::memcpy(&eight, valid + x, 8);
      bits[x >> 3] = static_cast<std::uint8_t>(((eight & 0x0102040810204080ull) * 0x0101010101010101ull) >> 56);
    }
    for (; x < across; ++x)
      if (valid[x]) bits[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
  }
  tile.maskBytes = Store(raw_, out);
}

}  // namespace sd::geo
