// The vector kernels of the fast colour stages against the reference on
// every colour and every mapping ratio at every threshold (slow).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "ratio/colour_ratio.h"
#include "ratio/fast_colour_kernels.h"
#include "ratio/fast_smooth_kernels.h"

namespace sd {
namespace {

// Every colour, one row of 4096 at a time (a gray ramp's rows included):
// each pixel's mapping ratio to the bit and each row's histogram.
TEST(FastColourKernels, EveryColourGivesTheReferenceRatiosAndBins) {
  if (!fast::HaveVectorKernels()) GTEST_SKIP() << "no AVX-512";
  std::vector<float> red(4096), green(4096), blue(4096), ratios(4096);
  for (int y = 0; y < 4096; ++y) {
    RatioHistogram expected{}, histogram{};
    std::vector<float> expectedRatios(4096);
    for (int x = 0; x < 4096; ++x) {
      const int colour = y * 4096 + x;
      blue[x] = static_cast<float>(colour & 0xFF);
      green[x] = static_cast<float>(colour >> 8 & 0xFF);
      red[x] = static_cast<float>(colour >> 16);
      const PixelHue pixel = TransformColour(red[x], green[x], blue[x]);
      expectedRatios[x] = TruncatedHueRatio(pixel);
      ++expected[static_cast<int>(static_cast<long double>(HueRatio(pixel)) + 0.5)];
    }
    fast::RatioRowFromPlanes(red.data(), green.data(), blue.data(), 4096, ratios.data(), histogram);
    ASSERT_EQ(histogram, expected) << "row " << y;
    ASSERT_EQ(std::memcmp(ratios.data(), expectedRatios.data(), sizeof(float) * 4096), 0) << "row " << y;
  }
}

// Every mapping ratio there is (a whole hue 0..255 over I + 1 for every
// intensity) at every threshold.
TEST(FastColourKernels, EveryRatioMapsAsInTheReferenceAtEveryThreshold) {
  if (!fast::HaveVectorKernels()) GTEST_SKIP() << "no AVX-512";
  std::vector<float> ratios;
  for (int sum = 0; sum <= 765; ++sum) {
    PixelHue pixel = ColourComponents(static_cast<float>(sum), 0, 0);
    for (int hue = 0; hue <= 255; ++hue) {
      pixel.hue = hue;
      ratios.push_back(TruncatedHueRatio(pixel));
    }
  }
  const int count = static_cast<int>(ratios.size());
  std::vector<std::uint8_t> mapped(count);
  for (int bin = 0; bin <= 255; ++bin) {
    const float threshold = static_cast<float>(bin + 0.5);
    fast::MapRatioRow(ratios.data(), count, threshold, mapped.data());
    for (int i = 0; i < count; ++i)
      ASSERT_EQ(mapped[i], MapRatio(ratios[i], threshold)) << "ratio " << ratios[i] << ", threshold " << threshold;
  }
}

}  // namespace
}  // namespace sd
