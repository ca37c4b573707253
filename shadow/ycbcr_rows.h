// Whole rows through the exact YCbCr conversions of ycbcr.h, eight pixels at
// a time with the AVX2 engine and sixteen with the AVX-512 one, the same
// bytes as ToYCbCr and ToRgb pixel by pixel.
#pragma once

#include <cstdint>

#include "core/engine.h"

namespace sd {

// For pixel x of `bgr` (width pixels of three bytes: blue, green, red), x =
// 0..width-1: y[x] = ToYCbCr(red, green, blue).y, and pixel x of `shown`
// (three bytes, the same order) = the round trip ToRgb(ToYCbCr(red, green,
// blue)). `shown` may be `bgr` itself: each pixel is read before it is
// written.
void ConvertRow(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* shown,
                Engine engine);

// The luma alone: y[x] = ToYCbCr(red, green, blue).y of pixel x of `bgr`, x
// = 0..width-1, the bytes ConvertRow gives.
void LumaRow(const std::uint8_t* bgr, int width, std::uint8_t* y, Engine engine);

// Pixel x of `shown` (three bytes) = 255, 255, 255 where shadow[x] is 1 or 2
// (shadow); other pixels are left alone. x = 0..width-1.
void PaintShadowWhite(const std::uint8_t* shadow, int width, std::uint8_t* shown,
                      Engine engine);

}  // namespace sd
