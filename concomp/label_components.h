// Connected-component labelling: numbers the 8-connected regions of the pixels
// of one value in a byte plane and gives each number its bounding box.
#pragma once

#include <cstdint>
#include <vector>

#include "core/plane.h"

namespace sd {

// The bounding box of one label, all bounds inclusive; X is the column, Y the
// row. A label without pixels has an empty box (minX > maxX and minY > maxY),
// so a scan from min to max visits nothing.
struct Region {
  std::int32_t minX = 0;
  std::int32_t minY = 0;
  std::int32_t maxX = 0;
  std::int32_t maxY = 0;
  bool operator==(const Region&) const = default;
};

// Labels the 8-connected regions of the pixels of `source` equal to `value`.
//
// Regions of fewer than `minimumSize` pixels are dropped (any minimumSize <= 1
// keeps every region). The kept regions are numbered 1..L in the order in
// which a row-by-row scan (rows top to bottom, columns left to right) meets
// their first pixel.
//
// Outputs:
//   labels   the label of every pixel: 1..L, or 0 for a pixel of no kept
//            region. Reallocated to the size of `source` if its size differs;
//            every element is overwritten.
//   regions  L + 1 records indexed by label; record 0 is the box of all
//            pixels with label 0.
// Returns L. Any plane size works, including one row or one column (outside
// neighbours are absent) and the empty plane (L = 0, record 0 empty).
// Throws only std::bad_alloc.
int LabelComponents(const BytePlane& source, IntPlane& labels, std::uint8_t value, std::vector<Region>& regions,
                    int minimumSize);

}  // namespace sd
