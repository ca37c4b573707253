// Rows of a picture, and a picture cut into bands of rows.
#pragma once

#include <algorithm>

namespace sd {

// Rows [first, last).
struct RowRange {
  int first = 0;
  int last = 0;
  int Count() const { return last - first; }
  bool operator==(const RowRange&) const = default;
};

// The rows of a picture of `height` rows cut into bands of `rows` rows (the
// last may be shorter).
struct BandCut {
  int height;
  int rows;
  int Count() const { return (height + rows - 1) / rows; }
  RowRange Band(int b) const { return {b * rows, std::min(height, (b + 1) * rows)}; }
};

}  // namespace sd
