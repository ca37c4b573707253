/*
 * Spreads the tiles of queued rows over worker threads and gives the rows back in order. Submit
 * queues a job, threads claim its columns one by one under the mutex and compress with it
 * released, and TakeOldest helps until the front job is done. One condition variable announces new
 * jobs, finished jobs and stopping.
 */
#include "geo/tile_compressor.h"

#include <utility>

namespace sd::geo {

// The counters and the error change under the mutex; bytes and tiles are sized before queueing,
// and each thread writes only the slot of its claimed column without the lock.
struct TileCompressor::Job {
  TileRow row;
  int columns = 0;
  int nextColumn = 0;  // the first tile no thread has taken
  int done = 0;
  std::vector<std::string> bytes;  // per tile
  std::vector<StoredTile> tiles;
  std::exception_ptr error;
};

TileCompressor::TileCompressor(int workers) {
  try {
    for (int i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // Fewer threads: the caller's does the rest.
  }
}

TileCompressor::~TileCompressor() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void TileCompressor::Submit(TileRow row) {
  auto job = std::make_shared<Job>();
  // Rounded up: 1025 pixels in tiles of 512 make 3 columns.
  job->columns = (row.width + kCogTile - 1) / kCogTile;
  job->bytes.resize(job->columns);
  job->tiles.resize(job->columns);
  job->row = std::move(row);
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

std::size_t TileCompressor::Pending() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

bool TileCompressor::CompressOne(std::unique_lock<std::mutex>& lock, TileDeflater& deflater) {
  for (const std::shared_ptr<Job>& queued : jobs_) {
    if (queued->nextColumn == queued->columns) continue;
    const std::shared_ptr<Job> job = queued;  // kept while the lock is let go
    const int column = job->nextColumn++;
    lock.unlock();
    std::exception_ptr error;
    try {
      deflater.Compress(job->row, column, job->bytes[column], job->tiles[column]);
    } catch (...) {
      error = std::current_exception();
    }
    lock.lock();
    if (error && !job->error) job->error = error;
    // A failed tile counts as done too, or TakeOldest would wait forever.
    if (++job->done == job->columns) changed_.notify_all();
    return true;
  }
  return false;
}

void TileCompressor::Work() {
  try {
    TileDeflater deflater;
    std::unique_lock lock(mutex_);
    // The lock is held from the failed search to the wait, so no notification is lost between
    // them.
    while (!stopping_)
      if (!CompressOne(lock, deflater)) changed_.wait(lock);
  } catch (const std::bad_alloc&) {
    // No compressor for this thread: the others and the caller's do the work.
  }
}

CompressedTileRow TileCompressor::TakeOldest() {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<Job> job = jobs_.front();
  while (job->done < job->columns)
    if (!CompressOne(lock, own_)) changed_.wait(lock);
  // Removed before rethrowing, so a failed row does not block the next call.
  jobs_.pop_front();
  lock.unlock();
  if (job->error) std::rethrow_exception(job->error);
  CompressedTileRow compressed{job->row.level, job->row.tileRow, {}, std::move(job->tiles)};
  std::size_t size = 0;
  for (const std::string& b : job->bytes) size += b.size();
  compressed.bytes.reserve(size);
  for (int c = 0; c < job->columns; ++c) {
    compressed.tiles[c].offset = compressed.bytes.size();
    compressed.bytes += job->bytes[c];
  }
  return compressed;
}

}  // namespace sd::geo
