// A cheap estimate of the derivative filters with a proven bound on its
// error, for finding the pixels whose gradient may be large without making
// every gradient: the 9 x 9 derivative kernels are, up to the rounding of
// their weights, products of a column and a row profile, so two passes of
// 9 taps (18 steps) stand for 81.
#pragma once

#include <array>

namespace sd {

struct GradientEstimate {
  // kx[a][b] is about p[a] q[b], and ky[a][b] about p[b] q[a] (row-major
  // 9 x 9 kernels, a the row).
  std::array<float, 9> p{};
  std::array<float, 9> q{};
  // At least |estimate - gradient| for every pixel of bytes, where the
  // gradient is the correlation with kx or ky in the straightforward order
  // (each step rounded to float) and the estimate sums q (or p) times the
  // column sums with p (or q) in float with fused steps, in any order.
  // Infinite when the kernels do not factor so.
  double bound = 0;
};

GradientEstimate MakeGradientEstimate(const float* kx, const float* ky);

}  // namespace sd
