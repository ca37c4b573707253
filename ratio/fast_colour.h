// The colour stages of the ratio image computed fast, a band of rows at a
// time: each pixel's colour transform once instead of twice, vectorised
// with the AVX-512 engine (with the same results, see
// fast_colour_kernels.cpp) and in double precision elsewhere where that
// provably gives the same result, on several threads. Together they give
// what HistogramOfRatios, RatioThreshold and MapRatios give:
//
//   CountHueRatios over every row   the ratio histogram, each pixel's
//                                   truncated hue left in its mapped row
//   RatioThreshold                  the threshold of the whole histogram
//   MapHueRatios over every row     each hue replaced by its mapped ratio
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/analysis_options.h"
#include "core/bitmap.h"
#include "core/row_range.h"
#include "core/rows_view.h"
#include "ratio/colour_ratio.h"

namespace sd {

// The rows of a picture as the colour stages read them.
struct PictureRows {
  RowsView pixels;                         // 3 bytes a pixel (blue, green, red), or palette indices
  const std::uint32_t* palette = nullptr;  // an 8-bit picture's colours by index; null for 24-bit
  int width = 0;
};

// The colours of an 8-bit picture's palette as PictureRows::palette holds
// them: blue | green << 8 | red << 16.
std::array<std::uint32_t, 256> PackedPalette(const Bitmap& picture);

// Where a caller keeps the picture's red, green and blue planes.
struct ColourRows {
  RowsView red, green, blue;
};

// Adds the ratio of every pixel of rows `band` to `histogram` (as
// HistogramOfRatios counts it) and leaves the pixel's truncated hue in
// hues[y][x] for MapHueRatios; the pixel's channels go to `colour` where
// given. Rows in turn on how.threads threads.
void CountHueRatios(const PictureRows& picture, RowRange band, RowsView hues, const ColourRows* colour,
                    WideRatioHistogram& histogram, const AnalysisOptions& how);

// Takes the ratios of the pixels that `validity` marks without data (0) out
// of the histogram CountHueRatios gave for rows `band`; returns the number
// of pixels of those rows with data.
std::int64_t LeaveOutPixelsWithoutData(const PictureRows& picture, RowRange band, RowsView validity,
                                       WideRatioHistogram& histogram);

// MapRatio(TruncatedHueRatio(pixel), threshold) for every pixel whose hue
// truncates to h and whose channels add up to s (0..765), at h * 766 + s:
// 256 x 766 levels, and 3 bytes more that the vector look-up reads.
std::vector<std::uint8_t> MappingLevels(float threshold, Engine engine);

// The mapped ratio of every pixel of rows `band` into hues[y][x], which
// holds the pixel's truncated hue (CountHueRatios); `levels` from
// MappingLevels.
void MapHueRatios(const PictureRows& picture, RowRange band, const std::vector<std::uint8_t>& levels, RowsView hues,
                  const AnalysisOptions& how);

}  // namespace sd
