// The studio-range YCbCr conversion with three-decimal coefficients, in
// integers so that every colour gives exactly the integer part of the decimal
// result (a plain double evaluation is one too low for some hundreds of
// colours whose decimal result is a whole number).
#pragma once

#include <cstdint>

namespace sd {

struct YCbCr {
  std::uint8_t y;
  std::uint8_t cb;
  std::uint8_t cr;
  bool operator==(const YCbCr&) const = default;
};

struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  bool operator==(const Rgb&) const = default;
};

// Y = trunc(0.257 R + 0.504 G + 0.098 B + 16), Cb = trunc(-0.148 R - 0.291 G
// + 0.439 B + 128), Cr = trunc(0.439 R - 0.368 G - 0.071 B + 128), exactly.
// red, green, blue: 0..255. Results: Y 16..235, Cb and Cr 16..239. The
// numerators are never negative, so integer division truncates as required.
constexpr YCbCr ToYCbCr(int red, int green, int blue) {
  return YCbCr{static_cast<std::uint8_t>((257 * red + 504 * green + 98 * blue + 16000) / 1000),
               static_cast<std::uint8_t>((-148 * red - 291 * green + 439 * blue + 128000) / 1000),
               static_cast<std::uint8_t>((439 * red - 368 * green - 71 * blue + 128000) / 1000)};
}

namespace ycbcr_detail {
// numerator / 1000 rounded down, then limited to 0..255.
constexpr std::uint8_t FloorThousandthsToByte(int numerator) {
  const int floored = numerator >= 0 ? numerator / 1000 : -((-numerator + 999) / 1000);
  return static_cast<std::uint8_t>(floored < 0 ? 0 : floored > 255 ? 255 : floored);
}
}  // namespace ycbcr_detail

// R = 1.164 (Y - 16) + 1.596 (Cr - 128), G = 1.164 (Y - 16) - 0.813 (Cr - 128)
// - 0.392 (Cb - 128), B = 1.164 (Y - 16) + 2.017 (Cb - 128), each rounded down
// and limited to 0..255. This is exactly what storing each sum as a 32-bit
// float, clamping to 0..255 and truncating gives: a float near these values is
// far finer than the 0.001 steps of the decimal results. y, cb, cr: 0..255.
constexpr Rgb ToRgb(int y, int cb, int cr) {
  using ycbcr_detail::FloorThousandthsToByte;
  const int luma = 1164 * (y - 16);
  return Rgb{FloorThousandthsToByte(luma + 1596 * (cr - 128)),
             FloorThousandthsToByte(luma - 813 * (cr - 128) - 392 * (cb - 128)),
             FloorThousandthsToByte(luma + 2017 * (cb - 128))};
}

}  // namespace sd
