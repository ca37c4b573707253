// Whole rows through the exact YCbCr conversions of ycbcr.h, sixteen pixels
// at a time where the processor has AVX2 (chosen at run time), the same
// bytes as ToYCbCr and ToRgb pixel by pixel (internal to shadow/).
#pragma once

#include <cstdint>

namespace sd {

// y, cb, cr[x] = ToYCbCr(red, green, blue) of pixel x of `bgr` (width
// pixels of three bytes: blue, green, red), x = 0..width-1.
void ConvertRowToYCbCr(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);

// Pixel x of `bgr` (three bytes: blue, green, red) = 255, 255, 255 where
// shadow[x] is 1 or 2, else ToRgb(y[x], cb[x], cr[x]); x = 0..width-1.
void ConvertRowToRgb(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                     const std::uint8_t* shadow, int width, std::uint8_t* bgr);

}  // namespace sd
