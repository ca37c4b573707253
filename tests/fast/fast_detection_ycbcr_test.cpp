// The row conversions of the detection against the pixel formulas, for every
// colour and every YCbCr triple, and at widths that leave a scalar tail.
#include <gtest/gtest.h>

#include <vector>

#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"
#include "shadow/ycbcr_rows.h"

namespace sd {
namespace {

// Rows of 256 pixels, the third component running 0..255 along the row; each
// row converted whole and, to exercise the tail, at a width of 16k + 7.
TEST(FastDetectionYCbCr, EveryColourConvertsAsThePixelFormula) {
  std::vector<std::uint8_t> bgr(3 * 256), y(256), cb(256), cr(256);
  int wrong = 0;
  for (int red = 0; red < 256; ++red) {
    for (int green = 0; green < 256; ++green) {
      for (int blue = 0; blue < 256; ++blue) {
        bgr[3 * blue] = static_cast<std::uint8_t>(blue);
        bgr[3 * blue + 1] = static_cast<std::uint8_t>(green);
        bgr[3 * blue + 2] = static_cast<std::uint8_t>(red);
      }
      const int width = (red + green) % 2 ? 256 : 16 * (green % 16) + 7;
      ConvertRowToYCbCr(bgr.data(), width, y.data(), cb.data(), cr.data());
      for (int blue = 0; blue < width; ++blue)
        wrong += ToYCbCr(red, green, blue) != YCbCr{y[blue], cb[blue], cr[blue]};
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(FastDetectionYCbCr, EveryTripleConvertsBackAsThePixelFormulaAndShadowIsWhite) {
  std::vector<std::uint8_t> luma(256), cb(256), cr(256), marks(256), bgr(3 * 256);
  const std::uint8_t codes[] = {kNotCandidate, kCandidate, kReaccepted, kRejected, kNotCandidate};
  int wrong = 0;
  for (int l = 0; l < 256; ++l) {
    for (int b = 0; b < 256; ++b) {
      for (int r = 0; r < 256; ++r) {
        luma[r] = static_cast<std::uint8_t>(l);
        cb[r] = static_cast<std::uint8_t>(b);
        cr[r] = static_cast<std::uint8_t>(r);
        marks[r] = codes[(r + b) % 5];
      }
      const int width = (l + b) % 2 ? 256 : 16 * (b % 16) + 9;
      ConvertRowToRgb(luma.data(), cb.data(), cr.data(), marks.data(), width, bgr.data());
      for (int r = 0; r < width; ++r) {
        const bool shadow = marks[r] == kCandidate || marks[r] == kReaccepted;
        const Rgb expected = shadow ? Rgb{255, 255, 255} : ToRgb(l, b, r);
        wrong += expected != Rgb{bgr[3 * r + 2], bgr[3 * r + 1], bgr[3 * r]};
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace sd
