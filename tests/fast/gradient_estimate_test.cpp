// The separable estimate of the derivative filters stays within its bound of
// the straightforward gradients, and the bound is small enough to pass over
// most pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/reflect_index.h"
#include "core/row_pointers.h"
#include "ratio/fast_smooth_kernels.h"
#include "ratio/gaussian_dev.h"
#include "ratio/gradient_estimate.h"
#include "tests/fast/test_pictures.h"

namespace sd {
namespace {

constexpr int kReach = 4;
constexpr int kTaps = 2 * kReach + 1;

// Squares of 0 and 255 a pixel wide, the steepest bytes there are.
BytePlane Checkerboard(int width, int height) {
  BytePlane plane(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) plane[y][x] = (x + y) % 2 ? 255 : 0;
  return plane;
}

TEST(GradientEstimate, StaysWithinItsBoundOfTheStraightforwardGradients) {
  if (!ProcessorRuns(Engine::kAvx512)) GTEST_SKIP() << "no AVX-512";
  GAUSSIAN_DEV<std::uint8_t, float> filter;
  filter.SetSigma(1);
  std::vector<float> kx(kTaps * kTaps), ky(kTaps * kTaps);
  const float* kxRows[kTaps];
  const float* kyRows[kTaps];
  for (int a = 0; a < kTaps; ++a) {
    for (int b = 0; b < kTaps; ++b) {
      kx[a * kTaps + b] = filter.Kernel.Data[a][b];
      ky[a * kTaps + b] = filter.Kernel.Data[b][a];
    }
    kxRows[a] = kx.data() + a * kTaps;
    kyRows[a] = ky.data() + a * kTaps;
  }
  const GradientEstimate estimate = MakeGradientEstimate(kx.data(), ky.data());
  EXPECT_LT(estimate.bound, 0.01);  // 0.0044 for sigma 1

  std::vector<testing_fast::PlaneCase> cases = testing_fast::PlaneCases();
  cases.push_back({"checkerboard 37x12", Checkerboard(37, 12)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int rows = c.plane.Height(), cols = c.plane.Width();
    // Rows with their ends mirrored, as the kernels read them.
    BytePlane padded(cols + 2 * kReach, rows);
    std::vector<const std::uint8_t*> paddedRows(rows);
    for (int y = 0; y < rows; ++y) {
      for (int x = -kReach; x < cols + kReach; ++x) padded[y][x + kReach] = c.plane[y][ReflectIndex(x, cols)];
      paddedRows[y] = padded.Row(y) + kReach;
    }
    const std::vector<const std::uint8_t*> input = RowPointers(c.plane);
    std::vector<float> columnP(cols + 2 * kReach), columnQ(cols + 2 * kReach), ex(cols), ey(cols);
    for (int i = 0; i < rows; ++i) {
      fast::EstimateGradientRow(paddedRows.data(), rows, cols, i, estimate.p.data(), estimate.q.data(),
                                columnP.data(), columnQ.data(), ex.data(), ey.data());
      for (int j = 0; j < cols; ++j) {
        using Filter = IMAGE_FILTER<std::uint8_t, float>;
        const float gx = Filter::CorrelateAt(input.data(), i, j, rows, cols, kxRows, kReach, kReach);
        const float gy = Filter::CorrelateAt(input.data(), i, j, rows, cols, kyRows, kReach, kReach);
        ASSERT_LE(std::fabs(static_cast<double>(ex[j]) - gx), estimate.bound) << i << ", " << j;
        ASSERT_LE(std::fabs(static_cast<double>(ey[j]) - gy), estimate.bound) << i << ", " << j;
      }
    }
  }
}

TEST(GradientEstimate, KernelsThatDoNotFactorGetNoUsefulBound) {
  std::vector<float> kx(kTaps * kTaps, 0), ky(kTaps * kTaps, 0);
  kx[0] = 1;  // nothing in the middle row to factor by
  EXPECT_TRUE(std::isinf(MakeGradientEstimate(kx.data(), ky.data()).bound));
  kx[kReach * kTaps] = 1;  // a middle row, but the corner is not its product
  kx[kTaps - 1] = 1;
  EXPECT_GT(MakeGradientEstimate(kx.data(), ky.data()).bound, 1);
}

}  // namespace
}  // namespace sd
