// Splitting a loop over rows among threads: contiguous bands, one per
// thread, or short ranges taken in turn.
#pragma once

#include <algorithm>
#include <atomic>
#include <exception>
#include <vector>

#include "core/worker_threads.h"

namespace sd {

// Calls work(band, first, last) for `bands` contiguous row ranges [first,
// last) that together cover 0..rows-1, each on its own thread (the last on
// the caller's; see RunOnWorkers). The first exception thrown by any band is
// rethrown after all have finished.
template <typename Work>
void ForEachRowBand(int rows, int bands, Work work) {
  bands = std::max(1, std::min(bands, rows));
  std::vector<std::exception_ptr> errors(bands);
  const auto run = [&](int band) {
    const int first = static_cast<int>(static_cast<long long>(rows) * band / bands);
    const int last = static_cast<int>(static_cast<long long>(rows) * (band + 1) / bands);
    try {
      work(band, first, last);
    } catch (...) {
      errors[band] = std::current_exception();
    }
  };
  using Run = decltype(run);
  RunOnWorkers(bands, {&run, [](const void* object, int band) { (*static_cast<const Run*>(object))(band); }});
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// Calls work(worker, first, last) for consecutive row ranges of `chunk` rows
// (the last one shorter) that together cover 0..rows-1, taken in turn by
// `threads` workers (the caller's thread among them; worker 0..threads-1) as
// each finishes its previous range: for work whose cost varies from row to
// row, or on cores that the machine does not give equal time. The first
// exception thrown is rethrown after all workers have finished; ranges not
// yet taken are then skipped.
template <typename Work>
void ForEachRowChunk(int rows, int threads, int chunk, Work work) {
  const int chunks = (rows + chunk - 1) / chunk;
  const int workers = std::max(1, std::min(threads, chunks));
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  // One "band" per worker; each then takes ranges until none is left.
  ForEachRowBand(workers, workers, [&](int worker, int, int) {
    for (int c = next++; c < chunks && !failed; c = next++) {
      try {
        work(worker, c * chunk, std::min(rows, (c + 1) * chunk));
      } catch (...) {
        failed = true;
        throw;
      }
    }
  });
}

}  // namespace sd
