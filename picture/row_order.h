// The bookkeeping every RowSink shares: rows arrive top to bottom, in bands
// that never run past the last row, and Commit comes after the last one.
#pragma once

#include <stdexcept>

namespace sd {

class RowOrder {
 public:
  explicit RowOrder(int height) : height_(height) {}

  // The first row of the next band.
  int Next() const { return next_; }
  // Accepts a band of `count` rows. Throws std::logic_error for an empty
  // band or one past the last row: a caller's mistake, which would otherwise
  // write outside the file's rows.
  void Take(int count) {
    if (count < 1 || count > height_ - next_) throw std::logic_error("rows written past the picture's last row");
    next_ += count;
  }
  // Throws std::logic_error unless every row has been taken.
  void RequireComplete() const {
    if (next_ != height_) throw std::logic_error("picture committed before its last row");
  }

 private:
  int height_;
  int next_ = 0;
};

}  // namespace sd
