// What every part of a Cloud-Optimized GeoTIFF written from compressed tiles
// agrees on: the raster's size and samples, and its levels (the picture,
// then overviews halving until a level fits in one tile, as GDAL's COG
// driver chooses them).
#pragma once

#include <cstdint>
#include <vector>

#include "geo/overviews.h"

namespace sd::geo {

inline constexpr int kCogTile = 512;

struct CogShape {
  int width = 0;
  int height = 0;
  int bands = 1;        // 1 (gray) or 3 (red, green, blue)
  bool masked = false;  // an internal mask of the pixels with data
  Overviews overviews = Overviews::kAveraged;
  CodesNoData noData;  // what a pixel without data holds (codes with a mask only)

  bool operator==(const CogShape&) const = default;
};

struct CogLevel {
  int width;
  int height;
  int TilesAcross() const { return (width + kCogTile - 1) / kCogTile; }
  int TileRows() const { return (height + kCogTile - 1) / kCogTile; }
};

// Level 0 is the picture; each next one is ceil(previous / 2) on both sides.
inline std::vector<CogLevel> CogLevels(int width, int height) {
  std::vector<CogLevel> levels{{width, height}};
  while (levels.back().width > kCogTile || levels.back().height > kCogTile)
    levels.push_back({(levels.back().width + 1) / 2, (levels.back().height + 1) / 2});
  return levels;
}

// Where one tile's stored bytes are: `imageBytes` of compressed image and
// (for a masked raster) `maskBytes` of compressed mask, each between its
// 4-byte leader (its size) and trailer (its last 4 bytes again), one after
// the other from `offset` of a file.
struct StoredTile {
  std::uint64_t offset = 0;
  std::uint32_t imageBytes = 0;
  std::uint32_t maskBytes = 0;

  std::uint64_t StoredBytes(bool masked) const { return imageBytes + 8 + (masked ? maskBytes + 8 : 0); }
  bool operator==(const StoredTile&) const = default;
};

}  // namespace sd::geo
