// The start of the detection, a band of rows at a time: the histogram of
// the ratio image, from which the global Otsu threshold comes, and the first
// marks, the candidates at or above that threshold.
#pragma once

#include <cstdint>

#include "core/row_range.h"
#include "core/rows_view.h"
#include "shadow/otsu.h"

namespace sd {

// Adds the ratio values of the pixels of rows `band` (`width` of them a row)
// that have data to `histogram` (`validity` 0: none; empty: all have);
// returns how many pixels have data. Rows in turn on `threads` threads.
std::int64_t CountRatioImage(RowsView ratio, RowsView validity, RowRange band, int width, int threads,
                             WideHistogram& histogram);

// The global threshold of the detection: the Otsu threshold of the ratio
// image's histogram of `validPixels` pixels with data, or 256 (no candidate
// at all) when there are none, which Otsu's method cannot take.
int DetectionThreshold(const WideHistogram& histogram, std::int64_t validPixels);

// The first marks of rows `band`: kCandidate where the ratio reaches
// `threshold` (0..256), else kNotCandidate, and kInvalid where `validity`
// (if any) is 0. Rows in turn on `threads` threads.
void MarkCandidates(RowsView ratio, RowsView validity, RowRange band, int width, int threshold, int threads,
                    RowsView marks);

}  // namespace sd
