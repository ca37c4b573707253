// A row of the next COG level from two rows of a level (2 x 2 pixels to
// one): for codes (Overviews::kNearest) the first of the four, in reading
// order, that has data (else the first), a value the pixels hold; for
// pictures the rounded mean of those with data (else of all four). The
// reduced pixel has data where any of its four has. An odd level's last
// column and row reduce their pixels alone.
#pragma once

#include <cstdint>

#include "geo/cog_shape.h"

namespace sd::geo {

// Rows of `width` pixels (shape.bands bytes each, and a mask byte each for
// a masked shape; 0: no data); `lower` null for a level's last row alone.
// `out` gets (width + 1) / 2 pixels and mask bytes (0 or 255).
struct LevelRow {
  const std::uint8_t* pixels;
  const std::uint8_t* mask;  // null when the shape keeps no mask
};
void ReduceRows(const CogShape& shape, int width, LevelRow upper, const LevelRow* lower, std::uint8_t* outPixels,
                std::uint8_t* outMask);

}  // namespace sd::geo
