// The AVX-512 kernels of the fast colour stages (internal to ratio/). Each
// handles one row; the results equal the straightforward per-pixel functions
// of colour_ratio.h to the bit (fast_colour_kernels.cpp tells why). Run them
// only for the AVX-512 engine.
#pragma once

#include <cstdint>

#include "ratio/colour_ratio.h"

namespace sd::fast {

// For the `width` pixels of one row of a picture: stores the truncated hue
// of each pixel (0..255, as TruncatedHueRatio takes it) in wholeHue[0..width)
// and counts its rounded HueRatio in `histogram`, as HistogramOfRatios does;
// the pixels' colours go to red, green and blue[0..width). `row` holds width pixels of 3 bytes (blue, green,
// red) when `palette` is null, else width palette indices into `palette`,
// whose entries are blue | green << 8 | red << 16.
void RatioRowFromPicture(const std::uint8_t* row, const std::uint32_t* palette, int width, std::uint8_t* red,
                         std::uint8_t* green, std::uint8_t* blue, std::uint8_t* wholeHue, RatioHistogram& histogram);

// levels[hue[x] * 766 + red + green + blue] into hue[x] for x in
// 0..width-1, the channels those of pixel x of `row`, read as
// RatioRowFromPicture reads it; levels has 3 bytes more than 256 x 766.
void LevelRowFromPicture(const std::uint8_t* row, const std::uint32_t* palette, int width,
                         const std::uint8_t* levels, std::uint8_t* hue);

// MapRatio(ratio[x], threshold) into out[x] for x in 0..width-1.
void MapRatioRow(const float* ratio, int width, float threshold, std::uint8_t* out);

}  // namespace sd::fast
