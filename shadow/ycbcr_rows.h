// Whole rows through the exact YCbCr conversions of ycbcr.h, sixteen pixels
// at a time where the processor has AVX2 or AVX-512 (chosen at run time),
// the same bytes as ToYCbCr and ToRgb pixel by pixel (internal to shadow/).
#pragma once

#include <cstdint>

namespace sd {

// The kernels the conversions may use: the widest this processor runs (16
// lanes with AVX-512, 8 with AVX2), at most 8 lanes, or none (pixel by
// pixel). All give the same bytes; the narrower ones are there for tests.
enum class RowVectors { kWidest, kEight, kNone };

// For pixel x of `bgr` (width pixels of three bytes: blue, green, red), x =
// 0..width-1: y[x] = ToYCbCr(red, green, blue).y, and pixel x of `shown`
// (three bytes, the same order) = the round trip ToRgb(ToYCbCr(red, green,
// blue)). `shown` may be `bgr` itself: each pixel is read before it is
// written.
void ConvertRow(const std::uint8_t* bgr, int width, std::uint8_t* y, std::uint8_t* shown,
                RowVectors vectors = RowVectors::kWidest);

// The luma alone: y[x] = ToYCbCr(red, green, blue).y of pixel x of `bgr`, x
// = 0..width-1, the bytes ConvertRow gives.
void LumaRow(const std::uint8_t* bgr, int width, std::uint8_t* y, RowVectors vectors = RowVectors::kWidest);

// Pixel x of `shown` (three bytes) = 255, 255, 255 where shadow[x] is 1 or 2
// (shadow); other pixels are left alone. x = 0..width-1.
void PaintShadowWhite(const std::uint8_t* shadow, int width, std::uint8_t* shown,
                      RowVectors vectors = RowVectors::kWidest);

}  // namespace sd
