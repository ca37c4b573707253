// The row conversions of the detection against the pixel formulas, for every
// colour, and at widths that leave a scalar tail.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"
#include "shadow/ycbcr_rows.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

// Rows of 256 pixels, blue running 0..255 along the row, for every red and
// green, through every kernel this processor runs; every other row at a
// width of 16k + 7 to exercise the tail. Marks cycle through all codes, so
// that shadow pixels are painted white.
TEST(FastDetectionYCbCr, EveryColourConvertsAsThePixelFormulas) {
  std::vector<std::uint8_t> bgr(3 * 256), luma(256), lumaAlone(256), marks(256), shown(3 * 256, 7);
  const std::uint8_t codes[] = {kNotCandidate, kCandidate, kReaccepted, kRejected, kNotCandidate};
  int wrongLuma = 0;
  int wrongShown = 0;
  for (int red = 0; red < 256; ++red) {
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        bgr[3 * blue] = static_cast<std::uint8_t>(blue);
        bgr[3 * blue + 1] = static_cast<std::uint8_t>(green);
        bgr[3 * blue + 2] = static_cast<std::uint8_t>(red);
        marks[blue] = codes[(blue + green) % 5];
      }
      const int width = (red + green) % 2 ? 256 : 16 * (green % 16) + 7;
      for (const Engine engine : test::FastEngines()) {
        ConvertRow(bgr.data(), width, luma.data(), shown.data(), engine);
        PaintShadowWhite(marks.data(), width, shown.data(), engine);
        LumaRow(bgr.data(), width, lumaAlone.data(), engine);
        for (int blue = 0; blue < width; ++blue) {
          const YCbCr converted = ToYCbCr(red, green, blue);
          const bool white = marks[blue] == kCandidate || marks[blue] == kReaccepted;
          const Rgb expected = white ? Rgb{255, 255, 255} : ToRgb(converted.y, converted.cb, converted.cr);
          wrongLuma += luma[blue] != converted.y;
          wrongLuma += lumaAlone[blue] != converted.y;
          wrongShown += expected != Rgb{shown[3 * blue + 2], shown[3 * blue + 1], shown[3 * blue]};
        }
        // Painting leaves the pixels beyond the width alone.
        wrongShown += std::count(shown.begin() + 3 * width, shown.end(), 7) != 3 * (256 - width);
        std::fill(shown.begin(), shown.end(), 7);
      }
    }
  }
  EXPECT_EQ(wrongLuma, 0);
  EXPECT_EQ(wrongShown, 0);
}

}  // namespace
}  // namespace sd
