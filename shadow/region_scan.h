// Pieces shared by the region stages (internal to shadow/).
#pragma once

#include <cstdint>

#include "concomp/label_components.h"
#include "picture/error.h"
#include "picture/plane.h"

namespace sd {

// Throws sd::Error unless every plane has the width and height of `reference`.
template <typename Reference, typename... Others>
void RequireSameSize(const Reference& reference, const Others&... others) {
  const bool same = ((others.Width() == reference.Width() && others.Height() == reference.Height()) && ...);
  if (!same) throw Error("The planes of the shadow detection differ in size");
}

// Calls visit(x, y) for every pixel of region `label`, scanning its bounding
// box row by row, each row left to right. The label plane identifies the
// region throughout a stage: the stages never relabel while they examine.
template <typename Visit>
void ForEachRegionPixel(const IntPlane& labels, const Region& box, std::int32_t label, Visit visit) {
  for (int y = box.minY; y <= box.maxY; ++y) {
    const std::int32_t* row = labels[y];
    for (int x = box.minX; x <= box.maxX; ++x)
      if (row[x] == label) visit(x, y);
  }
}

// Gives every pixel of region `label` the mark `code` and the chroma cb, cr.
inline void PaintRegion(const IntPlane& labels, const Region& box, std::int32_t label, BytePlane& mark, BytePlane& cb,
                        BytePlane& cr, std::uint8_t code, std::uint8_t cbValue, std::uint8_t crValue) {
  ForEachRegionPixel(labels, box, label, [&](int x, int y) {
    mark[y][x] = code;
    cb[y][x] = cbValue;
    cr[y][x] = crValue;
  });
}

}  // namespace sd
