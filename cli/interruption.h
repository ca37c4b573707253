// Ctrl+C and kill: a run asked to stop stops between two stripes of a
// picture analysed in stripes (or after the picture it is analysing whole),
// so that every temporary file and half-written result is removed on the
// way out. A second Ctrl+C ends the program at once.
#pragma once

#include <atomic>

namespace sd::cli {

class Interruption {
 public:
  // Takes SIGINT and SIGTERM away from every thread started after it (make
  // it first in main) and waits for them on a thread of its own.
  Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  bool Requested() const { return requested_.load(); }
  const std::atomic<bool>& Flag() const { return requested_; }

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace sd::cli
