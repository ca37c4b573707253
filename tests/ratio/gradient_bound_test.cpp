#include "ratio/gradient_bound.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "ratio/gaussian_dev.h"

namespace sd {
namespace {

using Filter = GAUSSIAN_DEV<unsigned char, float>;

struct Kernels {
  std::array<float, 81> x, y;
};

Kernels DerivativeKernels() {
  Filter filter;
  filter.SetSigma(1.0f);
  Kernels k;
  for (int a = 0; a < 9; ++a) {
    for (int b = 0; b < 9; ++b) {
      k.x[a * 9 + b] = filter.Kernel.Data[a][b];
      k.y[a * 9 + b] = filter.Kernel.Data[b][a];
    }
  }
  return k;
}

// gx^2 + gy^2 of one 9 x 9 window as the straightforward filter rounds it.
double SquaredGradient(const Kernels& k, const std::array<std::uint8_t, 81>& window) {
  long double x = 0, y = 0;
  for (int t = 0; t < 81; ++t) {
    x += k.x[t] * static_cast<long double>(window[t]);
    y += k.y[t] * static_cast<long double>(window[t]);
  }
  const double fx = static_cast<float>(x), fy = static_cast<float>(y);
  return fx * fx + fy * fy;
}

// The bound holds for the windows that come nearest it (the bytes high
// where a weight is positive and low elsewhere, for one kernel or both) and
// for random ones, at every range.
TEST(GradientBound, HoldsForTheSteepestAndForRandomWindows) {
  const Kernels k = DerivativeKernels();
  const std::optional<GradientBound> bound = GradientBound::For(k.x.data(), k.y.data());
  ASSERT_TRUE(bound);
  std::mt19937 random(7);
  double tightest = 0;
  for (int low = 0; low < 256; low += 15) {
    for (int high = low; high < 256; high += 17) {
      const double limit = bound->SquaredGradient(high - low);
      std::array<std::uint8_t, 81> steepX, steepXY, noise;
      for (int t = 0; t < 81; ++t) {
        steepX[t] = k.x[t] > 0 ? high : low;
        steepXY[t] = k.x[t] + k.y[t] > 0 ? high : low;
        noise[t] = static_cast<std::uint8_t>(low + random() % (high - low + 1));
      }
      for (const auto* window : {&steepX, &steepXY, &noise}) {
        const double squares = SquaredGradient(k, *window);
        EXPECT_LE(squares, limit) << low << ".." << high;
        if (limit > 0) tightest = std::max(tightest, squares / limit);
      }
    }
  }
  EXPECT_GT(tightest, 0.4);  // a bound that says something
}

TEST(GradientBound, RefusesKernelsWhoseWeightsNeedNotAddUpToZero) {
  Kernels k = DerivativeKernels();
  EXPECT_TRUE(GradientBound::For(k.x.data(), k.y.data()));
  k.x[40] = 0.5f;  // the centre: no longer antisymmetric
  EXPECT_FALSE(GradientBound::For(k.x.data(), k.y.data()));
}

}  // namespace
}  // namespace sd
