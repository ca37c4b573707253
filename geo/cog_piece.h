// A piece of a Cloud-Optimized GeoTIFF: the rows [top, bottom) of a result
// of known size, written by one worker of many as their rows are made. The
// tile rows of every level that these rows determine alone are compressed
// into the piece's file as in the whole file (see CogAssembler); the rows of
// the levels that do not make whole tile rows here, and the rows at the
// piece's edges that the levels above reduce with a neighbour's, are kept
// raw there for the assembly.
// Holds, per level, the tile row being filled (512 rows of the level: at
// most twice the picture's tile row over all levels), and up to two more
// tile rows being compressed on worker threads; never the picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "geo/cog_piece_description.h"
#include "geo/cog_shape.h"
#include "geo/file_ranges.h"
#include "geo/tile_compressor.h"
#include "picture/atomic_file.h"
#include "picture/row_order.h"

namespace sd::geo {

// The piece's rows into an open file, from its start; `path` names it in
// messages.
class CogPieceWriter {
 public:
  // `top` a multiple of 512, `bottom` too or the picture's height.
  // `workers` compressing threads besides the caller's. Throws
  // std::invalid_argument for rows that are no piece.
  CogPieceWriter(int fd, std::string path, const CogShape& shape, int top, int bottom, int workers);

  // The next `count` rows as a RowSink takes them: width pixels of 3 bytes
  // (blue, green, red) or of 1 (gray) a row; `valid` null (every pixel with
  // data) or a byte a pixel, 0 for no data. Throws std::logic_error for rows
  // past the piece's last, sd::Error "Cannot write file PATH: REASON".
  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid);
  // After the last row: waits for the compression, and says what the file
  // holds. Throws std::logic_error before the last row, and as WriteRows.
  CogPieceDescription Finish();

 private:
  struct Level {
    CogLevel size{0, 0};
    int first = 0, end = 0;    // the rows determined here
    std::size_t pixelRow = 0;  // bytes of a row's pixels
    int held = 0;              // rows of the tile row being filled, from heldFrom
    int heldFrom = 0;
    std::vector<std::uint8_t> pixels, mask;                // that tile row, from its top
    std::vector<std::uint8_t> reducedPixels, reducedMask;  // a row as the level below reduces it

    bool Complete(int tileRow) const {
      return tileRow * kCogTile >= first && std::min((tileRow + 1) * kCogTile, size.height) <= end;
    }
  };
  void Arrive(std::size_t k, int row, const std::uint8_t* pixels, const std::uint8_t* mask);
  void CloseTileRow(std::size_t k);
  void StoreRaw(std::size_t k, int first, int count);
  void TakeOldest();

  int fd_;
  std::string path_;
  CogShape shape_;
  RowOrder order_;
  CogPieceDescription description_;
  std::vector<Level> levels_;
  std::vector<std::uint8_t> rowPixels_, rowMask_;  // a row as the levels keep it
  std::uint64_t end_ = 0;                          // of the file's bytes so far
  TileCompressor compressor_;
};

// A piece in a file of its own, which appears on Finish, complete (see
// AtomicPath); nothing is left without Finish or after a failure.
class CogPiece {
 public:
  // Throws sd::Error "Cannot create file PATH", std::invalid_argument.
  CogPiece(const std::string& path, const CogShape& shape, int top, int bottom, int workers);
  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) {
    writer_.WriteRows(count, pixels, valid);
  }
  CogPieceDescription Finish();

 private:
  AtomicPath path_;
  OpenFile file_;
  CogPieceWriter writer_;
};

}  // namespace sd::geo
