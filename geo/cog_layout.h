// The bytes of a Cloud-Optimized GeoTIFF before its tiles: the TIFF header,
// GDAL's structural metadata (the promises its readers rely on: IFDs before
// the data, tiles in row-major order, each between its size and its last 4
// bytes, a mask's tile right after its image's), and the IFDs of every level
// in GDAL's order: the picture, its mask, the overviews, their masks. The
// tiles follow the header, the smallest overview's first, each level's in
// row-major order, each tile's mask after its image (see StoredTile).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geo/cog_shape.h"

namespace sd::geo {

// A TIFF tag as GDAL wrote it: its type, count and value's bytes (in the
// file's little-endian order), copied as they are.
struct TiffTag {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint64_t count;
  std::string value;
};

// The tags GDAL gives a GeoTIFF of the raster's georeference: those of the
// first IFD, and those (the nodata value) every image IFD repeats.
struct GeoTiffTags {
  std::vector<TiffTag> first;
  std::vector<TiffTag> everyImage;
};

// The largest file a classic TIFF's 32-bit offsets reach.
inline constexpr std::uint64_t kClassicTiffBytes = 0xFFFFFFFF;

// The header and IFDs for tiles of the sizes given (tiles[level][row-major
// index]; their offsets are ignored), classic TIFF when the whole file has
// at most `classicBytes`, else BigTIFF. The tiles' stored bytes follow, in
// the order above, without gaps.
std::string CogHeader(const CogShape& shape, const std::vector<std::vector<StoredTile>>& tiles, const GeoTiffTags& tags,
                      std::uint64_t classicBytes = kClassicTiffBytes);

}  // namespace sd::geo
