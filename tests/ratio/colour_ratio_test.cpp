/*
 * Follows the colour ratio calculation from single pixels to a mapped plane. TransformColour gives
 * a pixel's intensity and hue, from which two slightly different ratios are taken: one fills the
 * histogram, the other is mapped. The histogram and the pixel count give the threshold, and
 * MapRatios turns each pixel into a byte by its distance from that threshold. The expected numbers
 * pin down rounding and truncation, so a change of floating-point precision or of evaluation order
 * can fail these tests.
 */
#include "ratio/colour_ratio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

namespace sd {
namespace {

// Planes of one row holding the given (r, g, b) pixels.
ColourPlanes RowOfPixels(const std::vector<std::array<std::uint8_t, 3>>& pixels) {
  const int width = static_cast<int>(pixels.size());
  ColourPlanes colour{BytePlane(width, 1), BytePlane(width, 1), BytePlane(width, 1)};
  for (int x = 0; x < width; ++x) {
    colour.red.Row(0)[x] = pixels[x][0];
    colour.green.Row(0)[x] = pixels[x][1];
    colour.blue.Row(0)[x] = pixels[x][2];
  }
  return colour;
}

ColourPlanes Uniform(int width, int height, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  ColourPlanes colour{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height)};
  colour.red.Fill(red);
  colour.green.Fill(green);
  colour.blue.Fill(blue);
  return colour;
}

// The chromatic values are those of sqrt(6) cut to 2.449 (255 * 2.449 / 3 =
// 208.165, where the exact root would give 208.207), and the hue takes V2 as
// the ordinate.
TEST(ColourTransformTest, IntensityChromaticComponentsAndHue) {
  struct Case { float r, g, b, intensity, v1, v2; };
  // The expected v2 values fit (r - 2g) / 2.449, so gray does not come out as zero: 100 gives (100
  // - 200) / 2.449, about -40.8.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 255, 85, 208.1649932861328f, 0},
      {255, 0, 0, 85, -104.0824966430664f, 104.12413024902344f},
      {0, 255, 0, 85, -104.0824966430664f, -208.24826049804688f},
      {100, 100, 100, 100, 0, static_cast<float>(-100 / 2.449)},
  };
  for (const Case& c : cases) {
    const PixelHue pixel = TransformColour(c.r, c.g, c.b);
    SCOPED_TRACE(testing::Message() << c.r << "," << c.g << "," << c.b);
    EXPECT_EQ(pixel.intensity, c.intensity);
    EXPECT_EQ(pixel.v1, c.v1);
    EXPECT_EQ(pixel.v2, c.v2);
    // The small addend keeps the abscissa above zero when v1 is 0. Adding pi then brings the angle
    // from -pi..pi to a hue of 0..255.
    const double angle = std::atan2(static_cast<double>(c.v2), c.v1 + 0.00001);
    EXPECT_NEAR(static_cast<double>(pixel.hue), (angle + std::numbers::pi) * 255 / (2 * std::numbers::pi), 1e-9);
  }
}

TEST(ColourTransformTest, BlackPixelRatios) {
  const PixelHue black = TransformColour(0, 0, 0);
  // The angle is 0, so the hue is half the range. The ratio divides by intensity + 1, which is 1
  // here and keeps black from dividing by zero.
  EXPECT_EQ(static_cast<float>(black.hue), 127.5f);
  EXPECT_EQ(HueRatio(black), 127.5f);
  EXPECT_EQ(TruncatedHueRatio(black), 127.0f);
}

// The histogram takes the hue rounded to a float, the mapping the hue
// truncated before that rounding: 123.9999976 counts as 124 and maps as 123.
TEST(ColourTransformTest, HistogramAndMappingReadTheHueDifferently) {
  // The intensity is (1 + 4 + 43) / 3 = 16, hence the divisor 17 below.
  const PixelHue pixel = TransformColour(1, 4, 43);
  ASSERT_EQ(pixel.intensity, 16.0f);
  EXPECT_EQ(HueRatio(pixel), static_cast<float>(124.0 / 17));
  EXPECT_EQ(TruncatedHueRatio(pixel), static_cast<float>(123.0 / 17));
}

TEST(RatioHistogramTest, BlackAndGrayPixelsFallIntoTheirBins) {
  // For gray, v1 is 0 and v2 negative, so the angle is close to -pi/2 and the hue close to 255 / 4
  // = 63.75. The ratio then depends on brightness alone.
  const RatioHistogram histogram =
      HistogramOfRatios(RowOfPixels({{0, 0, 0}, {1, 1, 1}, {126, 126, 126}, {127, 127, 127}, {255, 255, 255}}));
  EXPECT_EQ(histogram[128], 1);  // 127.5 rounds up
  EXPECT_EQ(histogram[32], 1);   // 63.75 / 2
  EXPECT_EQ(histogram[1], 1);    // 63.75 / 127 = 0.502
  EXPECT_EQ(histogram[0], 2);    // 63.75 / 128 and below
  EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0), 5);
}

// 0.95 in extended precision lies just below 0.95, so a multiple of 20
// pixels loses one against a double evaluation.
TEST(RatioThresholdTest, NinetyFivePercentCount) {
  struct Case { std::int64_t pixels, expected; };
  // The product is truncated: 21 pixels give 19.95 and so 19, while 20 give just under 19 and so
  // 18.
  for (const Case& c : {Case{20, 18}, Case{40, 37}, Case{21, 19}, Case{25, 23}, Case{250000, 237499},
                        Case{1000001, 950000}}) {
    EXPECT_EQ(CountAt95Percent(c.pixels), c.expected) << c.pixels;
  }
}

TEST(RatioThresholdTest, FirstBinReachingTheCount) {
  RatioHistogram twentyFive{};  // 5 x 5 pixels: 23 must be counted
  twentyFive[0] = 20;
  twentyFive[3] = 2;
  twentyFive[7] = 1;
  twentyFive[200] = 2;
  // The running count is 20, 22, then 23 at bin 7; the threshold is that bin plus one half.
  EXPECT_EQ(RatioThreshold(twentyFive, 25), 7.5f);

  RatioHistogram twenty{};  // 18 of 20, not 19
  twenty[10] = 18;
  twenty[11] = 2;
  // Asking for 19 pixels would have moved on to bin 11 and given 11.5.
  EXPECT_EQ(RatioThreshold(twenty, 20), 10.5f);

  RatioHistogram top{};
  top[255] = 20;
  EXPECT_EQ(RatioThreshold(top, 20), 255.5f);
}

TEST(GaussianMappingTest, MapsAroundTheThreshold) {
  struct Case { float ratio, threshold; int expected; };
  // Ratios at or above the threshold give 255. Below it the values fit 255 * exp(-d * d / 25),
  // truncated, with d the distance: d = 5 gives 93.8 and so 93, and d = 11.8 gives 0.97 and so 0.
  for (const Case& c : {Case{200, 128.5f, 255}, Case{128.5f, 128.5f, 255}, Case{127, 128.5f, 233},
                        Case{123.5f, 128.5f, 93}, Case{128.5f - 11.7f, 128.5f, 1}, Case{128.5f - 11.8f, 128.5f, 0},
                        Case{0, 200.5f, 0}}) {
    EXPECT_EQ(MapRatio(c.ratio, c.threshold), c.expected) << c.ratio << " at " << c.threshold;
  }
}

TEST(GaussianMappingTest, AllBlackPictureMapsTo233) {
  const ColourPlanes black = Uniform(6, 5, 0, 0, 0);
  const float threshold = RatioThreshold(HistogramOfRatios(black), 30);
  // All 30 pixels lie in bin 128, because the histogram rounds 127.5 up. The mapping reads the
  // truncated ratio 127 instead, 1.5 below the threshold, so the result is 233 and not 255.
  EXPECT_EQ(threshold, 128.5f);
  const BytePlane mapped = MapRatios(black, threshold);
  ASSERT_EQ(mapped.Width(), 6);
  ASSERT_EQ(mapped.Height(), 5);
  for (std::size_t i = 0; i < mapped.Size(); ++i) EXPECT_EQ(mapped.Data()[i], 233) << i;
}

}  // namespace
}  // namespace sd
