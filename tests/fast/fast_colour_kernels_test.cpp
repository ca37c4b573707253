// The vector kernels of the fast colour stages against the reference on
// every colour, and the mapping's levels at every threshold (slow).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_colour_kernels.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

// Every colour, one row of 4096 at a time (a gray ramp's rows included):
// each pixel's truncated hue and each row's histogram.
TEST(FastColourKernels, EveryColourGivesTheReferenceRatiosAndBins) {
  if (!ProcessorRuns(Engine::kAvx512)) GTEST_SKIP() << "no AVX-512";
  std::vector<std::uint8_t> bgr(3 * 4096), red(4096), green(4096), blue(4096);
  std::vector<std::uint8_t> hues(4096);
  for (int y = 0; y < 4096; ++y) {
    RatioHistogram expected{}, histogram{};
    std::vector<std::uint8_t> expectedHues(4096);
    for (int x = 0; x < 4096; ++x) {
      const int colour = y * 4096 + x;
      bgr[3 * x] = static_cast<std::uint8_t>(colour);
      bgr[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
      bgr[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
      const PixelHue pixel = TransformColour(bgr[3 * x + 2], bgr[3 * x + 1], bgr[3 * x]);
      expectedHues[x] = static_cast<std::uint8_t>(static_cast<long long>(pixel.hue));
      ++expected[static_cast<int>(static_cast<long double>(HueRatio(pixel)) + 0.5)];
    }
    fast::RatioRowFromPicture(bgr.data(), nullptr, 4096, red.data(), green.data(), blue.data(), hues.data(), histogram);
    ASSERT_EQ(histogram, expected) << "row " << y;
    ASSERT_EQ(hues, expectedHues) << "row " << y;
  }
}

// The level of every truncated hue and channel sum at every threshold.
TEST(FastColourLevels, EveryHueAndSumMapsAsInTheReferenceAtEveryThreshold) {
  for (int bin = 0; bin <= 255; ++bin) {
    const float threshold = static_cast<float>(bin + 0.5);
    for (const Engine engine : test::FastEngines()) {
      const std::vector<std::uint8_t> levels = MappingLevels(threshold, engine);
      for (int sum = 0; sum <= 765; ++sum) {
        PixelHue pixel = ColourComponents(static_cast<float>(sum), 0, 0);
        for (int hue = 0; hue <= 255; ++hue) {
          pixel.hue = hue;
          ASSERT_EQ(levels[hue * 766 + sum], MapRatio(TruncatedHueRatio(pixel), threshold))
              << "hue " << hue << ", sum " << sum << ", threshold " << threshold << ", " << EngineName(engine);
        }
      }
    }
  }
}

}  // namespace
}  // namespace sd
