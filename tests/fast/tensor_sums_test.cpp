// The vector window sums of the structure tensor against the per-pixel
// expressions, on gradients chosen for their rounding: running sums that an
// extended-precision step and a float fused multiply-add round differently
// unless the kernel notices, and gradients spread over many magnitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ratio/fast_smooth_kernels.h"
#include "ratio/structure_tensor.h"

namespace sd {
namespace {

// Gradient planes whose rows carry 2 mirrored elements past each end, as
// the kernel reads them.
class Gradients {
 public:
  Gradients(int rows, int cols) : rows_(rows), cols_(cols), x_(rows * (cols + 4)), y_(rows * (cols + 4)) {}
  float& X(int r, int c) { return x_[r * (cols_ + 4) + c + 2]; }
  float& Y(int r, int c) { return y_[r * (cols_ + 4) + c + 2]; }
  std::vector<const float*> RowsX() { return Rows(x_); }
  std::vector<const float*> RowsY() { return Rows(y_); }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  std::vector<const float*> Rows(std::vector<float>& plane) {
    std::vector<const float*> out;
    for (int r = 0; r < rows_; ++r) {
      float* row = plane.data() + r * (cols_ + 4) + 2;
      for (int k = 1; k <= 2; ++k) {
        row[-k] = row[k];
        row[cols_ - 1 + k] = row[cols_ - 1 - k];
      }
      out.push_back(row);
    }
    return out;
  }
  int rows_, cols_;
  std::vector<float> x_, y_;
};

bool Same(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first pixel where TensorRows differs from the per-pixel expressions,
// or "".
std::string FirstDifference(Gradients& g) {
  const int rows = g.rows(), cols = g.cols();
  const std::vector<const float*> gx = g.RowsX(), gy = g.RowsY();
  std::vector<float> o(rows * cols), c(rows * cols), e(rows * cols);
  std::vector<float*> orow, crow, erow;
  for (int r = 0; r < rows; ++r) {
    orow.push_back(o.data() + r * cols);
    crow.push_back(c.data() + r * cols);
    erow.push_back(e.data() + r * cols);
  }
  fast::TensorRows(gx.data(), gy.data(), rows, cols, 0, rows, 0, cols, orow.data(), crow.data(), erow.data());
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const float coherence = CoherenceAt(gx.data(), gy.data(), i, j, rows, cols);
      if (!Same(orow[i][j], OrientationAt(gx.data(), gy.data(), i, j, rows, cols)) ||
          !Same(crow[i][j], coherence) || !Same(erow[i][j], EdgeEnergyAt(gx[i][j], gy[i][j], coherence))) {
        return "(" + std::to_string(i) + ", " + std::to_string(j) + ")";
      }
    }
  }
  return "";
}

class TensorSums : public testing::Test {
 protected:
  void SetUp() override {
    if (!fast::HaveVectorKernels()) GTEST_SKIP() << "no AVX-512 on this processor";
  }
};

TEST_F(TensorSums, StepsThatRoundTwiceEqualTheReference) {
  // Two samples side by side, zeros elsewhere: the second product brings the
  // first to just off a float midpoint, where rounding to extended first
  // lands on the midpoint and the tie goes the other way.
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
  };
  const Case cases[] = {
      // s = 1 + 2^-23, x y = 2^-24 - 2^-70: a small product.
      {"small product", 1 + 0x1p-23f, 1, 0x1p-24f * (1 + 0x1p-23f), 1 - 0x1p-23f},
      // s = 2^-80, x y = 1 + 2^-11 + 2^-24, a midpoint: a tiny sum.
      {"tiny sum", 0x1p-40f, 0x1p-40f, 1 + 0x1p-12f, 1 + 0x1p-12f},
  };
  for (const Case& c : cases) {
    for (float sign : {1.0f, -1.0f}) {
      SCOPED_TRACE(std::string(c.name) + (sign < 0 ? ", negative" : ""));
      Gradients g(7, 24);
      g.X(3, 10) = sign * c.x0;
      g.Y(3, 10) = c.y0;
      g.X(3, 11) = sign * c.x1;
      g.Y(3, 11) = c.y1;
      EXPECT_EQ(FirstDifference(g), "");
    }
  }
}

TEST_F(TensorSums, GradientsOfManyMagnitudesEqualTheReference) {
  std::mt19937 random(17);
  for (int seed = 0; seed < 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Gradients g(9, 37);
    const auto draw = [&] {
      if (random() % 4 == 0) return 0.0f;
      const float significand = 1 + static_cast<float>(random() % (1 << 23)) * 0x1p-23f;
      const int exponent = static_cast<int>(random() % 56) - 46;
      return (random() % 2 ? -1 : 1) * std::ldexp(significand, exponent);
    };
    for (int r = 0; r < g.rows(); ++r) {
      for (int c = 0; c < g.cols(); ++c) {
        g.X(r, c) = draw();
        g.Y(r, c) = draw();
      }
    }
    EXPECT_EQ(FirstDifference(g), "");
  }
}

}  // namespace
}  // namespace sd
