// Rows of a plane that a computation reads or writes without owning them:
// row y of the picture at Row(y), for the rows [first, last) the view
// holds. The rows may lie in a plane, in a picture's pixels, in a buffer of
// rows read from a file, or in an array of another process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/plane.h"

namespace sd {

struct RowsView {
  std::uint8_t* base = nullptr;  // row `first`
  std::ptrdiff_t stride = 0;     // bytes from one row to the next
  int first = 0;
  int last = 0;

  bool Empty() const { return base == nullptr; }
  std::uint8_t* Row(int y) const { return base + (y - first) * stride; }
  std::uint8_t* operator[](int y) const { return Row(y); }
};

// Every row of `plane`, its row 0 being picture row `firstRow`.
inline RowsView ViewOf(BytePlane& plane, int firstRow = 0) {
  return {plane.Data(), plane.Width(), firstRow, firstRow + plane.Height()};
}

}  // namespace sd
