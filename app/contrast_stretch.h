// The display stretch of a gray picture's levels: the levels that hold most
// of its pixels drawn over the whole range from black to white, so that a
// ratio image of levels 235..255 does not look like a blank sheet. Only the
// drawing changes; the picture's bytes stay as they are.
#pragma once

#include <QList>
#include <QRgb>

#include "core/bitmap.h"
#include "core/validity.h"

namespace sd {

struct LevelRange {
  int low = 0;
  int high = 255;
  bool operator==(const LevelRange&) const = default;
};

// The levels of the 8-bit `picture` between which all but the darkest and
// the brightest half percent of its pixels lie (of those `valid` marks as
// with data; empty: all). The whole range for a picture of one level or
// without pixels.
LevelRange StretchRange(const Bitmap& picture, const ValidityPlane& valid = {});

// The gray colour table that draws `range` from black to white: level
// `low` and below black, `high` and above white, linear between.
QList<QRgb> StretchedGrays(LevelRange range);

}  // namespace sd
