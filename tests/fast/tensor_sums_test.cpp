// The vector window sums of the structure tensor against the per-pixel
// expressions, on gradients chosen for their rounding: running sums that an
// extended-precision step and a float fused multiply-add or a double step
// round differently unless the kernel notices, sums that cancel, samples of
// every size, and gradients spread over many magnitudes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/engine.h"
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
  fast::TensorScratch scratch;
  fast::TensorRows(gx.data(), gy.data(), rows, cols, 0, rows, 0, cols, orow.data(), crow.data(), erow.data(), scratch);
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
    if (!ProcessorRuns(Engine::kAvx512)) GTEST_SKIP() << "no AVX-512 on this processor";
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

// Windows whose few non-zero samples, side by side in one row, make a sum
// that a double step and the extended step round differently, or samples
// outside the magnitudes that the double steps cover.
TEST_F(TensorSums, CraftedWindowsEqualTheReference) {
  struct Sample {
    float x, y;
  };
  struct Case {
    const char* name;
    std::vector<Sample> samples;
  };
  const float tiny = 0x1p-45f;
  const Case cases[] = {
      // Each case's first samples set one sum to an odd float while the
      // other two stay far from float midpoints; then a term that the double
      // sum rounds onto the midpoint above, but that the extended sum keeps
      // below it (or above, where the tie goes to the lower float). The sum
      // is large in the coherence, so that its last bit shows.
      // Jxy = 16273895 2^-24, then x y = 2^-25 - 2^-57.
      {"Jxy on a midpoint", {{1.25f, 3254779 * 0x1p-22f}, {0x1p-13f * (1 + 0x1p-16f), 0x1p-12f * (1 - 0x1p-16f)}}},
      // D = 6.75 + 2^-21, then x^2 - y^2 = 2^-22 - 2^-56.
      {"D on a midpoint", {{0, 1.5f}, {3, 0}, {3 * 0x1p-12f, 0x1p-12f}, {0x1p-11f, 0x1p-28f}}},
      // S = 5, then x^2 + y^2 = 2^-22 + 2^-56.
      {"S on a midpoint", {{0, 2}, {1, 0}, {0x1p-11f, 0x1p-28f}}},
      // Jxy = 2 - 2^-22, then x y = 2^-22 - 2^-52 (2^30 - 1 = 21483 49981):
      // a sum just below a power of two, which rounds up to it.
      {"Jxy below a power of two", {{2 - 0x1p-22f, 1}, {21483 * 0x1p-26f, 49981 * 0x1p-26f}}},
      {"tiny samples", {{tiny, 3 * tiny}, {0x1p-60f, 0}, {0, -tiny}}},
      // Jxy = 2^-130, a subnormal float, which P = 2 Jxy need not follow.
      {"subnormal products", {{0x1p-70f, 0x1p-60f}, {0x1p-64f, -0x1p-65f}}},
      {"subnormal samples", {{1e-40f, 3e-39f}, {-2e-41f, 1e-45f}}},
      {"huge samples", {{0x1p50f, 0x1p45f}, {-0x1p41f, 1}, {3, 0x1p60f}}},
      {"signed zeros", {{-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}}},
  };
  for (const Case& c : cases) {
    for (float sign : {1.0f, -1.0f}) {
      SCOPED_TRACE(std::string(c.name) + (sign < 0 ? ", negative x" : ""));
      Gradients g(7, 24);
      for (std::size_t k = 0; k < c.samples.size(); ++k) {
        g.X(3, 10 + k) = sign * c.samples[k].x;
        g.Y(3, 10 + k) = c.samples[k].y;
      }
      EXPECT_EQ(FirstDifference(g), "");
    }
  }
}

// D = -(x^2 - y^2) rounded to float, then x^2 - y^2 added: the sum cancels
// to the float's rounding error, here below 2^-32 of the term, so that the
// term's own rounding to double moves the sum by more than an ulp of it.
// Searches for samples where that changes the float of D, then checks the
// kernel on them (Jxy cancels as well, so that D shows in the coherence).
TEST_F(TensorSums, CancellingDifferencesEqualTheReference) {
  std::mt19937 random(5);
  const auto draw = [&](float scale) { return scale * (1 + static_cast<float>(random() % (1 << 23)) * 0x1p-23f); };
  int found = 0;
  for (int attempt = 0; attempt < 100000 && found < 4; ++attempt) {
    const float x = draw(1), y = draw(0x1p-10f);
    const long double lx = x, ly = y;
    const float first = static_cast<float>(ly * ly - lx * lx);
    const float reference = static_cast<float>(first + (lx * lx - ly * ly));
    const double term = static_cast<double>(x) * x - static_cast<double>(y) * y;
    if (std::fabs(first + term) >= 0x1p-32 * std::fabs(term) || Same(reference, static_cast<float>(first + term)))
      continue;
    ++found;
    SCOPED_TRACE("x " + std::to_string(x) + ", y " + std::to_string(y));
    Gradients g(7, 24);
    g.X(3, 10) = y;
    g.Y(3, 10) = -x;
    g.X(3, 11) = x;
    g.Y(3, 11) = y;
    EXPECT_EQ(FirstDifference(g), "");
  }
  EXPECT_EQ(found, 4);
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
