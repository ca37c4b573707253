// The tiles of a Cloud-Optimized GeoTIFF compressed as GDAL's GTiff driver
// stores them: each 512 x 512 tile (edge tiles padded with zeros) as one
// zlib stream at DEFLATE level 6, the mask at 1 bit a pixel (the first
// pixel in the high bit, each row a whole number of bytes); each stream
// between its size and its last 4 bytes again, as the COG layout wants.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geo/cog_shape.h"

struct libdeflate_compressor;

namespace sd::geo {

// Up to 512 rows of a level, from a row at a multiple of 512: `width` x
// `bands` bytes a row (red, green, blue for 3), and for a masked raster
// `width` bytes a row, 0 for no data and 255 for data.
struct TileRow {
  int level = 0;
  int tileRow = 0;
  int width = 0;
  int rows = 0;
  int bands = 1;
  bool masked = false;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> mask;
};

// A compressor, for one thread at a time.
class TileDeflater {
 public:
  TileDeflater();
  ~TileDeflater();
  TileDeflater(const TileDeflater&) = delete;
  TileDeflater& operator=(const TileDeflater&) = delete;

  // Appends the stored bytes of tile `column` of `row` to `out`: its image,
  // then its mask; their compressed sizes go to `tile` (not its offset).
  // Throws std::bad_alloc.
  void Compress(const TileRow& row, int column, std::string& out, StoredTile& tile);

 private:
  std::uint32_t Store(const std::vector<std::uint8_t>& raw, std::string& out);

  libdeflate_compressor* compressor_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> compressed_;
};

}  // namespace sd::geo
