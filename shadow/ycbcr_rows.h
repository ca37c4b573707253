// Whole rows through the exact YCbCr conversions of ycbcr.h, sixteen pixels
// at a time where the processor has AVX2 (chosen at run time), the same
// bytes as ToYCbCr and ToRgb pixel by pixel (internal to shadow/).
#pragma once

#include <cstdint>

namespace sd {

// y[x] = ToYCbCr(red, green, blue).y of pixel x of `bgr` (width pixels of
// three bytes: blue, green, red), x = 0..width-1.
void ConvertRowToLuma(const std::uint8_t* bgr, int width, std::uint8_t* y);

// Pixel x of `shown` (three bytes: blue, green, red) = 255, 255, 255 where
// shadow[x] is 1 or 2, else pixel x of `bgr` after the round trip
// ToRgb(ToYCbCr(red, green, blue)); x = 0..width-1.
void ShowRow(const std::uint8_t* bgr, const std::uint8_t* shadow, int width, std::uint8_t* shown);

}  // namespace sd
