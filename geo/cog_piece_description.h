// What a piece of a COG holds (see cog_piece.h): which tile rows it
// compressed, where, and which rows it kept raw for the assembly; as a few
// hundred bytes to hand from a worker to the one that assembles.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "geo/cog_shape.h"

namespace sd::geo {

// Compressed tile rows of a level, their tiles stored in the piece's file.
struct PieceTileRow {
  int level = 0;
  int tileRow = 0;
  std::vector<StoredTile> tiles;
  bool operator==(const PieceTileRow&) const = default;
};

// Rows [first, first + count) of a level stored raw from `offset`, row after
// row: width x bands bytes of pixels, then (masked) width bytes of mask.
struct PieceRawRows {
  int level = 0;
  int first = 0;
  int count = 0;
  std::uint64_t offset = 0;
  bool operator==(const PieceRawRows&) const = default;
};

struct CogPieceDescription {
  CogShape shape;
  int top = 0;  // the piece's rows of the picture: [top, bottom)
  int bottom = 0;
  std::vector<PieceTileRow> tileRows;
  std::vector<PieceRawRows> rawRows;

  std::string Serialize() const;
  // Throws sd::Error "Cannot read a COG piece's description: it is damaged".
  static CogPieceDescription Parse(const std::string& bytes);
  bool operator==(const CogPieceDescription&) const = default;
};

// The rows [first, end) of each level that the picture's rows [top, bottom)
// determine alone: level 0's are those rows; a next level's row is
// determined by both rows it reduces (the level's last, alone, when the
// piece reaches the level's bottom).
std::vector<std::pair<int, int>> PieceLevelRows(const CogShape& shape, int top, int bottom);

}  // namespace sd::geo
