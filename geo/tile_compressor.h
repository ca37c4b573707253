// Tile rows compressed on worker threads while the caller makes the next
// ones, handed back in the order they were given. Holds the rows given and
// not yet taken back (the caller bounds their number) and, per worker, one
// tile's raw bytes.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geo/tile_deflate.h"

namespace sd::geo {

// Tile rows the writers let wait for compression at once, besides those
// they fill: enough to keep the workers busy while the next row fills.
inline constexpr std::size_t kTileRowsInFlight = 2;

// A tile row's stored bytes, tile after tile (each StoredTile's offset from
// the start of `bytes`).
struct CompressedTileRow {
  int level = 0;
  int tileRow = 0;
  std::string bytes;
  std::vector<StoredTile> tiles;
};

class TileCompressor {
 public:
  // `workers` threads besides the caller's (0: the caller compresses
  // everything, in TakeOldest).
  explicit TileCompressor(int workers);
  // Stops the workers; what they did not finish is dropped.
  ~TileCompressor();
  TileCompressor(const TileCompressor&) = delete;
  TileCompressor& operator=(const TileCompressor&) = delete;

  void Submit(TileRow row);
  // Rows given and not taken back.
  std::size_t Pending() const;
  // The oldest row given, once compressed; the caller's thread compresses
  // its tiles meanwhile. Rethrows what compressing it threw (bad_alloc).
  CompressedTileRow TakeOldest();

 private:
  struct Job;
  // Compresses one tile not yet taken, if any; false when none is left.
  bool CompressOne(std::unique_lock<std::mutex>& lock, TileDeflater& deflater);
  void Work();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  TileDeflater own_;  // the caller's
  std::vector<std::thread> workers_;
};

}  // namespace sd::geo
