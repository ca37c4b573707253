// Splitting a loop over rows into contiguous bands, one per thread.
#pragma once

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace sd {

// Calls work(band, first, last) for `bands` contiguous row ranges [first,
// last) that together cover 0..rows-1, each on its own thread (the last on
// the caller's). The first exception thrown by any band is rethrown after
// all have finished.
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
  std::vector<std::thread> threads;
  threads.reserve(bands - 1);
  for (int band = 0; band + 1 < bands; ++band) threads.emplace_back(run, band);
  run(bands - 1);
  for (std::thread& thread : threads) thread.join();
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

}  // namespace sd
