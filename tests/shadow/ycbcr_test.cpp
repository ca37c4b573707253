#include "shadow/ycbcr.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sd {
namespace {

TEST(YCbCr, CornerCases) {
  EXPECT_EQ(ToYCbCr(2, 156, 19).y, 97);  // 97.000 exactly; a double sum gives 96.999...
  EXPECT_EQ(ToYCbCr(255, 0, 0), (YCbCr{81, 90, 239}));
  EXPECT_EQ(ToRgb(81, 90, 239), (Rgb{252, 0, 0}));  // the round trip loses a little
  EXPECT_EQ(ToYCbCr(0, 0, 0), (YCbCr{16, 128, 128}));
  EXPECT_EQ(ToRgb(16, 128, 128), (Rgb{0, 0, 0}));
  EXPECT_EQ(ToYCbCr(255, 255, 255), (YCbCr{235, 128, 128}));
  EXPECT_EQ(ToRgb(235, 128, 128), (Rgb{254, 254, 254}));
  // Chroma cleared at candidates: far outside the colour cube, both ways.
  EXPECT_EQ(ToRgb(235, 0, 0), (Rgb{50, 255, 0}));
  EXPECT_EQ(ToRgb(16, 255, 255), (Rgb{202, 0, 255}));
  // A result of -0.x rounds down to -1 and shows as 0, not as a truncated 0.
  EXPECT_EQ(ToRgb(16, 128, 127).blue, 0);
  EXPECT_EQ(ToRgb(17, 128, 128), (Rgb{1, 1, 1}));
}

// The conversion pass forms each sum in extended precision from double
// constants, term by term, and truncates. The integer conversion must agree
// for every colour.
TEST(YCbCr, EqualsTheExtendedPrecisionSumsForEveryColour) {
  using Ext = long double;
  int mismatches = 0;
  for (int r = 0; r < 256; ++r)
    for (int g = 0; g < 256; ++g)
      for (int b = 0; b < 256; ++b) {
        const Ext y = Ext(0.257) * r + Ext(0.504) * g + Ext(0.098) * b + Ext(16.0);
        const Ext cb = Ext(-0.148) * r - Ext(0.291) * g + Ext(0.439) * b + Ext(128.0);
        const Ext cr = Ext(0.439) * r - Ext(0.368) * g - Ext(0.071) * b + Ext(128.0);
        const YCbCr expected{static_cast<std::uint8_t>(static_cast<int>(y)),
                             static_cast<std::uint8_t>(static_cast<int>(cb)),
                             static_cast<std::uint8_t>(static_cast<int>(cr))};
        if (ToYCbCr(r, g, b) != expected && ++mismatches <= 5) ADD_FAILURE() << r << " " << g << " " << b;
      }
  EXPECT_EQ(mismatches, 0);
}

// The back-conversion stores each sum as a 32-bit float, clamps it to
// 0..255 and truncates; the integer form must agree for every byte triple
// (which includes every clamping case).
TEST(YCbCr, BackConversionEqualsTheFloatProcedureForEveryTriple) {
  using Ext = long double;
  const auto show = [](float v) { return static_cast<std::uint8_t>(static_cast<int>(std::clamp(v, 0.0f, 255.0f))); };
  int mismatches = 0;
  for (int y = 0; y < 256; ++y)
    for (int cb = 0; cb < 256; ++cb)
      for (int cr = 0; cr < 256; ++cr) {
        const float r = static_cast<float>(Ext(1.164) * (y - 16) + Ext(1.596) * (cr - 128));
        const float g = static_cast<float>(Ext(1.164) * (y - 16) - Ext(0.813) * (cr - 128) - Ext(0.392) * (cb - 128));
        const float b = static_cast<float>(Ext(1.164) * (y - 16) + Ext(2.017) * (cb - 128));
        if (ToRgb(y, cb, cr) != Rgb{show(r), show(g), show(b)} && ++mismatches <= 5)
          ADD_FAILURE() << y << " " << cb << " " << cr;
      }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace sd
