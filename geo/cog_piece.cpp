/*
 * Turns rows pushed in order into compressed tile rows and raw rows of each level, in one pass.
 * WriteRows converts a row and hands it to level 0; Arrive keeps it in that level's tile row and,
 * when it completes a pair, passes the reduced row on to the next level by recursion. A finished
 * tile row goes to the compressor or, when the piece lacks part of it, raw to the file. Both kinds
 * are appended at end_ by the calling thread, so the description has to record where each one
 * landed.
 */
#include "geo/cog_piece.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "geo/level_reduction.h"

namespace sd::geo {

CogPieceWriter::CogPieceWriter(int fd, std::string path, const CogShape& shape, int top, int bottom, int workers)
    : fd_(fd), path_(std::move(path)), shape_(shape), order_(bottom - top), compressor_(workers) {
  // Level 0 is cut at tile boundaries, so its tile rows are whole here and only later levels can
  // have raw rows. With a height of 1300, [512, 1024) and [1024, 1300) pass while [0, 600) throws.
  if (shape.width < 1 || top < 0 || top % kCogTile != 0 || bottom <= top || bottom > shape.height ||
      (bottom % kCogTile != 0 && bottom != shape.height) || (shape.bands != 1 && shape.bands != 3))
    throw std::invalid_argument("rows that are no piece of a COG");
  // The reset comes before the copy into description_, so the description carries the nodata value
  // that WriteRows really applies.
  if (!shape.masked || shape.overviews != Overviews::kNearest || shape.bands != 1) shape_.noData.reset();
  description_.shape = shape_;
  description_.top = top;
  description_.bottom = bottom;
  const std::vector<CogLevel> sizes = CogLevels(shape.width, shape.height);
  const std::vector<std::pair<int, int>> rows = PieceLevelRows(shape, top, bottom);
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    Level level;
    level.size = sizes[k];
    level.first = rows[k].first;
    level.end = rows[k].second;
    level.pixelRow = static_cast<std::size_t>(sizes[k].width) * shape.bands;
    levels_.push_back(std::move(level));
  }
  rowPixels_.resize(levels_[0].pixelRow);
  if (shape.masked) rowMask_.resize(static_cast<std::size_t>(shape.width));
}

void CogPieceWriter::WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t* valid) {
  // Read before Take counts the new rows, since it is the picture row of the first of them.
  const int top = description_.top + order_.Next();
  order_.Take(count);
  const int width = shape_.width;
  const bool noData = shape_.noData && shape_.masked && valid != nullptr;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* in = pixels + static_cast<std::size_t>(i) * width * shape_.bands;
    const std::uint8_t* v = valid ? valid + static_cast<std::size_t>(i) * width : nullptr;
    if (shape_.bands == 3) {
      for (int x = 0; x < width; ++x) {  // blue, green, red to red, green, blue
        rowPixels_[3 * x] = in[3 * x + 2];
        rowPixels_[3 * x + 1] = in[3 * x + 1];
        rowPixels_[3 * x + 2] = in[3 * x];
      }
    } else {
      if (noData) {
        const std::uint8_t none = *shape_.noData;
        std::uint8_t* __restrict out = rowPixels_.data();
        for (int x = 0; x < width; ++x) out[x] = v[x] ? in[x] : none;
      } else {
        std::memcpy(rowPixels_.data(), in, static_cast<std::size_t>(width));
      }
    }
    if (shape_.masked) {
      std::uint8_t* __restrict out = rowMask_.data();
      if (v == nullptr)
        std::fill(out, out + width, 255);
      else
        for (int x = 0; x < width; ++x) out[x] = v[x] ? 255 : 0;
    }
    Arrive(0, top + i, rowPixels_.data(), shape_.masked ? rowMask_.data() : nullptr);
  }
}

void CogPieceWriter::Arrive(std::size_t k, int row, const std::uint8_t* pixels, const std::uint8_t* mask) {
  Level& level = levels_[k];
  const int tileRow = row / kCogTile;
  // The buffer spans all 512 rows even when the piece starts midway. Picture rows [512, 1024)
  // reach level 1 as rows 256 to 511, so heldFrom is 256 and the buffer's first 256 rows stay
  // zero.
  if (level.held == 0) {
    level.heldFrom = row;
    level.pixels.assign(level.pixelRow * kCogTile, 0);
    if (shape_.masked) level.mask.assign(static_cast<std::size_t>(level.size.width) * kCogTile, 0);
  }
  const int at = row - tileRow * kCogTile;
  std::memcpy(&level.pixels[at * level.pixelRow], pixels, level.pixelRow);
  if (shape_.masked) std::memcpy(&level.mask[static_cast<std::size_t>(at) * level.size.width], mask, level.size.width);
  ++level.held;

  if (k + 1 < levels_.size()) {
    const auto rowAt = [&](int r) {
      const int i = r - tileRow * kCogTile;
      return LevelRow{&level.pixels[i * level.pixelRow],
                      shape_.masked ? &level.mask[static_cast<std::size_t>(i) * level.size.width] : nullptr};
    };
    // An odd row finds its partner just above it in the same buffer, as tile rows start at even
    // rows. When that partner lies before the piece (row 1 where first is 1), nothing is reduced
    // here. A level's last row, if even, is reduced alone: row 512 of 513 gives row 256.
    const bool pair = row % 2 == 1 && row - 1 >= level.first;
    const bool alone = row % 2 == 0 && row == level.size.height - 1;
    if (pair || alone) {
      // The reduced row lives in the level that receives it; the recursion fills only deeper
      // levels' buffers and so cannot overwrite it while it is read.
      Level& next = levels_[k + 1];
      next.reducedPixels.resize(next.pixelRow);
      next.reducedMask.resize(shape_.masked ? next.size.width : 0);
      const LevelRow lower = rowAt(row);
      std::uint8_t* outMask = shape_.masked ? next.reducedMask.data() : nullptr;
      if (pair)
        ReduceRows(shape_, level.size.width, rowAt(row - 1), &lower, next.reducedPixels.data(), outMask);
      else
        ReduceRows(shape_, level.size.width, lower, nullptr, next.reducedPixels.data(), outMask);
      Arrive(k + 1, row / 2, next.reducedPixels.data(), outMask);
    }
  }
  // Closing comes after the reduction because it moves the buffer away, and rowAt points into it.
  if (row == std::min((tileRow + 1) * kCogTile, level.size.height) - 1 || row == level.end - 1) CloseTileRow(k);
}

void CogPieceWriter::CloseTileRow(std::size_t k) {
  Level& level = levels_[k];
  const int tileRow = level.heldFrom / kCogTile;
  if (level.Complete(tileRow)) {
    while (compressor_.Pending() >= kTileRowsInFlight) TakeOldest();
    TileRow row{static_cast<int>(k), tileRow,       level.size.width,        level.held,
                shape_.bands,        shape_.masked, std::move(level.pixels), std::move(level.mask)};
    compressor_.Submit(std::move(row));
  } else {
    StoreRaw(k, level.heldFrom, level.held);
  }
  // Both paths end here: the vectors may have been moved from, and held at 0 makes the next Arrive
  // start a new tile row.
  level.pixels.clear();
  level.mask.clear();
  level.held = 0;
}

void CogPieceWriter::StoreRaw(std::size_t k, int first, int count) {
  const Level& level = levels_[k];
  // Raw rows are written at once, so they can land before tile rows that were submitted earlier
  // and are still being compressed.
  const std::size_t offset = end_;
  for (int r = first; r < first + count; ++r) {
    const int i = r - (first / kCogTile) * kCogTile;
    WriteAt(fd_, end_, &level.pixels[i * level.pixelRow], level.pixelRow, path_);
    end_ += level.pixelRow;
    if (shape_.masked) {
      WriteAt(fd_, end_, &level.mask[static_cast<std::size_t>(i) * level.size.width], level.size.width, path_);
      end_ += level.size.width;
    }
  }
  description_.rawRows.push_back({static_cast<int>(k), first, count, offset});
}

void CogPieceWriter::TakeOldest() {
  CompressedTileRow row = compressor_.TakeOldest();
  WriteAt(fd_, end_, row.bytes.data(), row.bytes.size(), path_);
  // Offsets come relative to the row's own bytes and must be shifted before end_ advances: with
  // end_ at 1000, an offset of 40 becomes 1040.
  for (StoredTile& tile : row.tiles) tile.offset += end_;
  end_ += row.bytes.size();
  description_.tileRows.push_back({row.level, row.tileRow, std::move(row.tiles)});
}

CogPieceDescription CogPieceWriter::Finish() {
  order_.RequireComplete();
  for (const Level& level : levels_)
    if (level.held != 0) throw std::logic_error("COG piece finished with a level's rows held");
  while (compressor_.Pending() > 0) TakeOldest();
  return description_;
}

CogPiece::CogPiece(const std::string& path, const CogShape& shape, int top, int bottom, int workers)
    : path_(path),
      file_(OpenFile::ForWriting(path_.Temporary(), path)),
      writer_(file_.Fd(), path, shape, top, bottom, workers) {}

// Close precedes Commit so that a write failure reported at closing throws before the file appears
// under its path.
CogPieceDescription CogPiece::Finish() {
  CogPieceDescription description = writer_.Finish();
  file_.Close(path_.Path());
  path_.Commit();
  return description;
}

}  // namespace sd::geo
