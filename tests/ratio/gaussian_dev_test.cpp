/*
 * Checks the derivative filter and plain correlation against values worked out by hand. SetSigma
 * builds the kernel and sets the direction to 1. Apply turns that same kernel in place when asked
 * for the other direction and then filters, so a filter object carries state from call to call.
 * The border expectations follow the mirroring rule that the first test pins down.
 */
#include "ratio/gaussian_dev.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/error.h"
#include "core/plane.h"
#include "core/reflect_index.h"
#include "core/row_pointers.h"

namespace sd {
namespace {

using Filter = GAUSSIAN_DEV<unsigned char, float>;

// Below zero the index becomes -i, past the end 2(n - 1) - i: with n = 5, index 5 reads 3 and
// index 8 reads 0. The cases -4 and 8 are the furthest that one reflection can bring back inside.
TEST(ReflectIndexTest, MirrorsWithoutRepeatingTheEdge) {
  struct Case { int i, n, expected; };
  for (const Case& c : {Case{2, 5, 2}, Case{0, 5, 0}, Case{-1, 5, 1}, Case{-4, 5, 4}, Case{4, 5, 4},
                        Case{5, 5, 3}, Case{8, 5, 0}}) {
    EXPECT_EQ(ReflectIndex(c.i, c.n), c.expected) << c.i << " of " << c.n;
  }
}

TEST(GaussianDevTest, KernelSizeFollowsSigma) {
  struct Case { float sigma; int size; };
  // Odd sizes give the kernel a centre. The reaches are 2, 4, 6 and 9, so the size is not a fixed
  // multiple of sigma.
  for (const Case& c : {Case{0.5f, 5}, Case{1.0f, 9}, Case{2.0f, 13}, Case{3.0f, 19}}) {
    Filter filter;
    filter.SetSigma(c.sigma);
    EXPECT_EQ(filter.KernelRows, c.size) << c.sigma;
    EXPECT_EQ(filter.KernelCols, c.size) << c.sigma;
    EXPECT_EQ(filter.Kernel.Rows, c.size) << c.sigma;
    EXPECT_EQ(filter.Direction, 1);
  }
}

// exp(-(x^2 + y^2) / 2) * (-x / pi), worked out in double and rounded to float.
TEST(GaussianDevTest, SigmaOneKernelValuesAndAntisymmetry) {
  Filter filter;
  filter.SetSigma(1.0f);
  float* const* k = filter.Kernel.Data;
  struct Case { int row, col; float expected; };
  // Offsets count from the centre (4, 4): row 6, column 1 is y = 2, x = -3, giving exp(-6.5) * 3 /
  // pi = 0.0014357.
  for (const Case& c : {Case{4, 5, -0.19306470453739166f}, Case{4, 3, 0.19306470453739166f},
                        Case{4, 6, -0.08615712076425552f}, Case{5, 5, -0.11709966510534286f},
                        Case{0, 8, -1.4328423958431813e-07f}, Case{6, 1, 0.0014356786850839853f}}) {
    EXPECT_EQ(k[c.row][c.col], c.expected) << c.row << "," << c.col;
  }
  for (int a = 0; a < 9; ++a) {
    // Columns opposite each other must cancel exactly, not nearly, so that a flat area yields no
    // slope.
    EXPECT_EQ(k[a][4], 0.0f);
    for (int x = 1; x <= 4; ++x) EXPECT_EQ(k[a][4 + x], -k[a][4 - x]) << a << "," << x;
  }
}

// A ramp of slope 1 along the columns: about -2 times its slope across it,
// nothing along it.
TEST(GaussianDevTest, RampGivesMinusTwiceTheSlopeInItsDirectionOnly) {
  BytePlane ramp(13, 11);
  for (int y = 0; y < ramp.Height(); ++y)
    for (int x = 0; x < ramp.Width(); ++x) ramp.Row(y)[x] = static_cast<unsigned char>(x);
  const auto rows = RowPointers(ramp);
  Filter filter;
  filter.SetSigma(1.0f);
  // Apply takes the height before the width, the reverse of the BytePlane constructor.
  filter.Apply(rows.data(), 1, ramp.Height(), ramp.Width());
  EXPECT_EQ(filter.Output.Rows, 11);
  EXPECT_EQ(filter.Output.Cols, 13);
  // Columns 4 to 8 are those whose reach of 4 stays within 0..12, so no mirrored sample enters the
  // sum.
  for (int y = 0; y < 11; ++y)
    for (int x = 4; x <= 8; ++x) EXPECT_NEAR(filter.Output.Data[y][x], -1.999844, 1e-5) << y << "," << x;
  // At column 0 the mirrored ramp is symmetric: no slope.
  EXPECT_NEAR(filter.Output.Data[5][0], 0.0, 1e-5);
  // Turned to direction 2, the kernel sees equal values down each column, and its weights cancel
  // up to rounding.
  filter.Apply(rows.data(), 2, ramp.Height(), ramp.Width());
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 13; ++x) EXPECT_NEAR(filter.Output.Data[y][x], 0.0, 1e-4) << y << "," << x;
}

TEST(GaussianDevTest, ApplyTransposesOnlyWhenTheDirectionChanges) {
  Filter filter;
  filter.SetSigma(1.0f);
  // A copy is needed because Apply rearranges the kernel in place.
  std::vector<std::vector<float>> built(9, std::vector<float>(9));
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 9; ++b) built[a][b] = filter.Kernel.Data[a][b];
  BytePlane plane(9, 9);
  const auto rows = RowPointers(plane);
  auto kernelIs = [&](bool transposed) {
    for (int a = 0; a < 9; ++a)
      for (int b = 0; b < 9; ++b)
        if (filter.Kernel.Data[a][b] != (transposed ? built[b][a] : built[a][b])) return false;
    return true;
  };
  filter.Apply(rows.data(), 2, 9, 9);
  EXPECT_TRUE(kernelIs(true));
  // Asking for the same direction again must leave the kernel alone; a second transposition would
  // silently undo the first.
  filter.Apply(rows.data(), 2, 9, 9);
  EXPECT_TRUE(kernelIs(true));
  EXPECT_EQ(filter.Direction, 2);
  filter.Apply(rows.data(), 1, 9, 9);
  EXPECT_TRUE(kernelIs(false));
  EXPECT_EQ(filter.Direction, 1);
  filter.Apply(rows.data(), 2, 9, 9);
  filter.SetSigma(1.0f);  // a rebuild starts again along the columns
  EXPECT_TRUE(kernelIs(false));
  EXPECT_EQ(filter.Direction, 1);
}

TEST(GaussianDevTest, WithoutKernelNothingIsFiltered) {
  Filter filter;
  filter.SetSigma(0.0f);
  EXPECT_EQ(filter.KernelRows, 0);
  BytePlane plane(9, 9);
  const auto rows = RowPointers(plane);
  // With no kernel the call returns quietly and leaves the output unallocated, rather than
  // throwing.
  filter.Apply(rows.data(), 1, 9, 9);
  EXPECT_EQ(filter.Output.Data, nullptr);
  filter.SetSigma(1.0f);
  filter.SetSigma(-1.0f);  // keeps the kernel there is
  EXPECT_EQ(filter.KernelRows, 9);
}

// A kernel with one 1 correlates to a shifted copy of the input, the shift
// mirrored at the borders: catches a mirrored kernel or a wrong border rule.
TEST(ImageFilterTest, CorrelatesWithReflectedBorders) {
  BytePlane plane(3, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) plane.Row(y)[x] = static_cast<unsigned char>(1 + 3 * y + x);  // 1..9
  const auto rows = RowPointers(plane);
  struct Case { int one_row, one_col; float expected[3][3]; };
  // In the first case output (0, 0) reads (-1, -1), mirrored to (1, 1), which holds 5.
  const Case cases[] = {
      {0, 0, {{5, 4, 5}, {2, 1, 2}, {5, 4, 5}}},  // reads input[i - 1][j - 1]
      {2, 1, {{4, 5, 6}, {7, 8, 9}, {4, 5, 6}}},  // reads input[i + 1][j]
  };
  for (const Case& c : cases) {
    IMAGE_FILTER<unsigned char, float> filter;
    // The expected values rely on the remaining weights being zero after Resize.
    filter.Kernel.Resize(3, 3);
    filter.Kernel.Data[c.one_row][c.one_col] = 1.0f;
    // The filter's own sizes are set by hand, since no SetSigma call does it here.
    filter.KernelRows = filter.KernelCols = 3;
    filter.Filter(rows.data(), 3, 3);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(filter.Output.Data[i][j], c.expected[i][j]) << i << "," << j;
  }
}

TEST(ImageFilterTest, RefusesAPlaneWithinTheKernelsReach) {
  Filter filter;
  filter.SetSigma(1.0f);
  BytePlane plane(9, 5);
  const auto rows = RowPointers(plane);
  EXPECT_THROW(filter.Apply(rows.data(), 1, 4, 9), Error);
  EXPECT_THROW(filter.Apply(rows.data(), 1, 5, 4), Error);
  // The refusal comes before any output is allocated.
  EXPECT_EQ(filter.Output.Data, nullptr);
  EXPECT_NO_THROW(filter.Apply(rows.data(), 1, 5, 9));  // 5 is enough for a reach of 4
}

}  // namespace
}  // namespace sd
