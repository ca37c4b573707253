#include "ratio/anisotropic_smooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/error.h"
#include "core/plane.h"
#include "core/row_pointers.h"

namespace sd {
namespace {

using Smoothing = STRUCTURE_ANISOTROPIC_SMOOTH<unsigned char, unsigned char>;
constexpr double kPi = std::numbers::pi;

// A 16 x 16 plane: `low` left of column 8 and `high` from it on, or, with
// `horizontal`, above row 8 and from it on.
BytePlane StepEdge(bool horizontal, unsigned char low, unsigned char high) {
  BytePlane plane(16, 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) plane.Row(y)[x] = (horizontal ? y : x) < 8 ? low : high;
  return plane;
}

void Smooth(Smoothing& smoothing, const BytePlane& plane) {
  smoothing.SetRadius(3);
  smoothing.Run(RowPointers(plane).data(), plane.Height(), plane.Width());
}

TEST(AnisotropicSmoothTest, ZeroPlaneStaysZero) {
  BytePlane zero(7, 6);
  Smoothing smoothing;
  Smooth(smoothing, zero);
  ASSERT_EQ(smoothing.Result.Rows, 6);
  ASSERT_EQ(smoothing.Result.Cols, 7);
  EXPECT_EQ(smoothing.KernelSize, 7);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 7; ++j) {
      EXPECT_EQ(smoothing.Result.Data[i][j], 0);
      EXPECT_EQ(smoothing.Coherence.Data[i][j], 0.0f);  // no gradient at all: no structure
      EXPECT_EQ(smoothing.EdgeEnergy.Data[i][j], 0.0f);
    }
}

// Across a straight edge the kernel is narrow and long along it, so both
// sides keep their values (up to the final truncation).
TEST(AnisotropicSmoothTest, StepEdgesAreNotBlurredAcross) {
  struct Case { bool horizontal; double theta; };
  for (const Case& c : {Case{false, kPi / 2}, Case{true, kPi}}) {
    SCOPED_TRACE(c.horizontal ? "horizontal" : "vertical");
    const BytePlane plane = StepEdge(c.horizontal, 40, 200);
    Smoothing smoothing;
    Smooth(smoothing, plane);
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        const int input = plane.Row(i)[j];
        EXPECT_GE(smoothing.Result.Data[i][j], input - 1) << i << "," << j;
        EXPECT_LE(smoothing.Result.Data[i][j], input) << i << "," << j;
      }
    }
    for (int k = 0; k < 16; ++k) {  // along both sides of the edge
      const int i = c.horizontal ? 7 : k;
      const int j = c.horizontal ? k : 7;
      EXPECT_NEAR(smoothing.Orientation.Data[i][j], c.theta, 1e-3) << k;
      EXPECT_GT(smoothing.Coherence.Data[i][j], 0.999f) << k;
    }
  }
}

// A flat area has no structure: it is smoothed with the round kernel and
// keeps its value (up to the final truncation, which can lose one), whether
// its gradients are rounding noise or exactly zero. It never turns black.
TEST(AnisotropicSmoothTest, FlatAreasKeepTheirValue) {
  BytePlane flat(9, 8);
  flat.Fill(233);
  Smoothing smoothing;
  Smooth(smoothing, flat);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 9; ++j) EXPECT_EQ(smoothing.Result.Data[i][j], 233) << i << "," << j;

  // Exactly zero gradients: coherence and energy 0, no usable energy scale.
  ARRAY2D<float> zero(8, 9);
  ComputeCoherence(smoothing.Coherence.Data, zero.Data, zero.Data, 8, 9);
  const float scale = ComputeEdgeEnergy(smoothing.EdgeEnergy.Data, zero.Data, zero.Data, smoothing.Coherence.Data, 8, 9);
  EXPECT_EQ(scale, 0.0f);
  ComputeOrientation(smoothing.Orientation.Data, zero.Data, zero.Data, 8, 9);
  SmoothAlongStructure(smoothing.Result.Data, RowPointers(flat).data(), 8, 9, 3, smoothing.Orientation.Data,
                       smoothing.Coherence.Data, smoothing.EdgeEnergy.Data, scale, smoothing.LocalKernel.Data);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 9; ++j) {
      EXPECT_EQ(smoothing.Coherence.Data[i][j], 0.0f);
      EXPECT_GE(smoothing.Result.Data[i][j], 232) << i << "," << j;
      EXPECT_LE(smoothing.Result.Data[i][j], 233) << i << "," << j;
    }
}

// With no preferred direction the kernel is round with sigma = radius; with
// sigmaAcross tiny it is a line along theta.
TEST(AnisotropicSmoothTest, LocalKernelShape) {
  ARRAY2D<float> kernel(7, 7);
  BuildLocalKernel(kernel.Data, 3, 0.3f, 3.0f, 3.0f);
  float sum = 0;
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) sum += kernel.Data[a][b];
  EXPECT_NEAR(sum, 1.0f, 1e-6f);
  // exp(-(x^2 + y^2) / 9) relative to the centre, whatever the angle.
  EXPECT_NEAR(kernel.Data[3][5] / kernel.Data[3][3], std::exp(-4.0 / 9), 1e-6);
  EXPECT_NEAR(kernel.Data[1][4] / kernel.Data[3][3], std::exp(-5.0 / 9), 1e-6);

  BuildLocalKernel(kernel.Data, 3, static_cast<float>(kPi / 2), 3.0f, 0.001f);
  for (int a = 0; a < 7; ++a)
    for (int b = 0; b < 7; ++b) {
      if (b == 3) EXPECT_GT(kernel.Data[a][b], 0.05f) << a;  // theta pi/2 runs down the column
      else EXPECT_EQ(kernel.Data[a][b], 0.0f) << a << "," << b;
    }
}

TEST(AnisotropicSmoothTest, RadiusAndSizeLimits) {
  const BytePlane plane = StepEdge(false, 0, 100);
  Smoothing smoothing;
  smoothing.Run(RowPointers(plane).data(), 16, 16);  // no radius set: nothing happens
  EXPECT_EQ(smoothing.Result.Data, nullptr);

  smoothing.SetRadius(3);
  EXPECT_THROW(smoothing.Run(RowPointers(plane).data(), 4, 16), Error);
  EXPECT_THROW(smoothing.Run(RowPointers(plane).data(), 16, 4), Error);
  EXPECT_EQ(smoothing.Result.Data, nullptr);
  smoothing.SetRadius(6);
  EXPECT_THROW(smoothing.Run(RowPointers(plane).data(), 16, 6), Error);
  EXPECT_NO_THROW(smoothing.Run(RowPointers(plane).data(), 16, 7));
  EXPECT_EQ(smoothing.KernelSize, 13);
}

}  // namespace
}  // namespace sd
