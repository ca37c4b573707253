// The detection picture, a band of rows at a time: every pixel's colour
// after the round trip through YCbCr, shadow pixels white.
#pragma once

#include <cstdint>

#include "core/analysis_options.h"
#include "core/row_range.h"
#include "core/rows_view.h"
#include "ratio/ratio_image.h"

namespace sd {

// Rows `band` of the detection picture (3 bytes a pixel: blue, green, red)
// into `shown` from the picture (24-bit) and the final marks. A rejected
// pixel (kRejected) shows the chroma of its colour in `colour` where given
// (the colour planes of another picture may differ from this one's), else
// the chroma of its own colour. Without `colour`, `shown` may be the
// picture itself: each row is read before it is written. Returns the number of shadow pixels of the
// band. Rows in turn on how.threads threads.
std::int64_t ShowDetection(RowsView picture, RowsView marks, const ColourPlanes* colour, RowRange band, int width,
                           const AnalysisOptions& how, RowsView shown);

}  // namespace sd
