#include "ratio/gradient_estimate.h"

#include <cmath>
#include <limits>

namespace sd {
namespace {

constexpr int kTaps = 9;
constexpr int kCentre = kTaps / 2;

// The sum of |kernel[a][b] - p[row] q[column]|, with (row, column) = (a, b),
// or (b, a) when `transposed`; the products of floats are exact in extended
// precision.
long double FactorError(const float* kernel, const GradientEstimate& e, bool transposed) {
  long double error = 0;
  for (int a = 0; a < kTaps; ++a) {
    for (int b = 0; b < kTaps; ++b) {
      const long double product = transposed ? static_cast<long double>(e.p[b]) * e.q[a]
                                             : static_cast<long double>(e.p[a]) * e.q[b];
      error += std::fabs(kernel[a * kTaps + b] - product);
    }
  }
  return error;
}

long double AbsoluteSum(const float* values, int n) {
  long double sum = 0;
  for (int i = 0; i < n; ++i) sum += std::fabs(static_cast<long double>(values[i]));
  return sum;
}

}  // namespace

GradientEstimate MakeGradientEstimate(const float* kx, const float* ky) {
  GradientEstimate e;
  // The row profile is the kernel's middle row, the column profile its
  // column of largest weight there divided by that weight.
  int column = 0;
  for (int b = 0; b < kTaps; ++b)
    if (std::fabs(kx[kCentre * kTaps + b]) > std::fabs(kx[kCentre * kTaps + column])) column = b;
  const long double pivot = kx[kCentre * kTaps + column];
  if (pivot == 0) {
    e.bound = std::numeric_limits<double>::infinity();
    return e;
  }
  for (int b = 0; b < kTaps; ++b) e.q[b] = kx[kCentre * kTaps + b];
  for (int a = 0; a < kTaps; ++a) e.p[a] = static_cast<float>(kx[a * kTaps + column] / pivot);

  // With bytes of at most 255 and every partial sum below 255 times the
  // absolute weights (W for a kernel, P and Q for the profiles):
  //  - the straightforward correlation rounds 81 steps, each by at most
  //    2^-24 of a value below 255 W;
  //  - the estimate rounds 9 steps of each column sum (below 255 P), which
  //    the 9 steps of the row sum scale by at most Q, and 9 steps of that
  //    sum (below 255 P Q);
  //  - the factored kernel differs from the kernel by the factor error F,
  //    which 255 multiplies at most.
  // 1.01 covers the partial sums' own errors, and the whole is doubled.
  const long double w = std::max(AbsoluteSum(kx, kTaps * kTaps), AbsoluteSum(ky, kTaps * kTaps));
  const long double pq = AbsoluteSum(e.p.data(), kTaps) * AbsoluteSum(e.q.data(), kTaps);
  const long double f = std::max(FactorError(kx, e, false), FactorError(ky, e, true));
  const long double rounding = 1.01L * 0x1p-24L * 255 * (kTaps * kTaps * w + 2 * kTaps * pq);
  e.bound = static_cast<double>(2 * (rounding + 255 * f * 1.01L));
  return e;
}

}  // namespace sd
