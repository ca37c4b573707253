// Pieces shared by the region stages (internal to shadow/).
#pragma once

#include <cstdint>

#include "concomp/label_components.h"
#include "core/error.h"
#include "core/plane.h"
#include "ratio/ratio_image.h"
#include "shadow/detection_constants.h"
#include "shadow/ycbcr.h"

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

// Gives every pixel of region `label` the mark `code` and the chroma `value`.
inline void PaintRegion(const IntPlane& labels, const Region& box, std::int32_t label, BytePlane& mark, BytePlane& cb,
                        BytePlane& cr, std::uint8_t code, Chroma value) {
  ForEachRegionPixel(labels, box, label, [&](int x, int y) {
    mark[y][x] = code;
    cb[y][x] = value.cb;
    cr[y][x] = value.cr;
  });
}

// The chroma the conversion pass gave pixel (x, y) before it became a
// candidate: the same exact conversion, from the same colour.
inline YCbCr ChromaOfColour(const ColourPlanes& colour, int x, int y) {
  return ToYCbCr(colour.red[y][x], colour.green[y][x], colour.blue[y][x]);
}

// The ratio level at or above which a well-separated region of rejected
// pixels is taken back: (separability + 0.4) x threshold, stored as a float.
inline float ReacceptLevel(float separability, int threshold) {
  return static_cast<float>((static_cast<long double>(separability) + 0.4) * threshold);
}

// Whether contact / (boundary + 1) >= 3/5, in integers wide enough for any
// picture.
inline bool MostlyTouchesShadow(std::int64_t contact, std::int64_t boundary) { return 5 * contact >= 3 * (boundary + 1); }

}  // namespace sd
