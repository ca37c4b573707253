// What the analysis of a picture in stripes keeps between its passes: the
// picture's size, how it is cut into stripes, and the planes the passes hand
// on to each other, in temporary files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

#include "core/plane.h"
#include "core/temp_plane.h"

namespace sd {

// Rows [first, last).
struct RowRange {
  int first;
  int last;
  int Count() const { return last - first; }
};

// The picture's rows cut into stripes of `rows` rows (the last may be
// shorter).
struct StripeCut {
  int height;
  int rows;
  int Count() const { return (height + rows - 1) / rows; }
  RowRange Stripe(int s) const { return {s * rows, std::min(height, (s + 1) * rows)}; }
};

// Reports the passes as they go: the pass's name and the share of it done
// (0..1), after each stripe.
using StripeProgress = std::function<void(const std::string& pass, double done)>;

struct StripePlanes {
  StripePlanes(const std::string& folder, int width, int height)
      : colour(folder, 3 * width, height), mapped(folder, width, height), luma(folder, width, height),
        ratio(folder, width, height), marks(folder, width, height) {}
  TempPlane colour;  // the picture's pixels (blue, green, red), read from the source once
  TempPlane mapped;  // the mapped ratios, before smoothing
  TempPlane luma;    // each pixel's Y
  TempPlane ratio;   // the ratio image
  TempPlane marks;   // the mark codes: kInvalid or 0 at first, then the stages' marks
};

// A stripe of rows read from the temporary planes into memory, with
// kStripePadding rows of kInvalid marks above and below where another
// stripe follows: windows near the stripe's edge then see rows that belong
// to no region of the stripe, as beyond the stripe, instead of mirroring at
// its edge as they do at the picture's.
inline constexpr int kStripePadding = 6;

struct LoadedStripe {
  RowRange rows;
  int top = 0;  // padding rows above
  BytePlane marks, ratio, luma;

  int PlaneRow(int y) const { return y - rows.first + top; }
  int PictureRow(int planeRow) const { return planeRow - top + rows.first; }
};

// A stripe of `rows` of a picture of width x height with its padding: marks
// all kInvalid, the ratio and luma planes when asked for, to be filled.
LoadedStripe EmptyStripe(RowRange rows, int height, int width, bool withRatio, bool withLuma);
// Loads the marks of `rows` of a picture of `height` rows, and the ratio and
// luma planes when asked for.
LoadedStripe LoadStripe(StripePlanes& planes, RowRange rows, int height, bool withRatio, bool withLuma);
// Writes the stripe's marks back.
void StoreMarks(StripePlanes& planes, const LoadedStripe& stripe);

}  // namespace sd
