// The derivative of a two-dimensional Gaussian as a correlation kernel, along
// the columns (x) or, transposed, along the rows (y).
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

#include "ratio/image_filter.h"

namespace sd {

template <typename In, typename Out>
class GAUSSIAN_DEV : public IMAGE_FILTER<In, Out> {
 public:
  static constexpr std::uint8_t kAlongColumns = 1;  // derivative in x, within a row
  static constexpr std::uint8_t kAlongRows = 2;     // derivative in y, within a column

  // Stores sigma; a positive sigma builds the kernel (along the columns), any
  // other keeps the kernel there is (none on a new filter).
  void SetSigma(float sigma) {
    Sigma = sigma;
    if (sigma > 0) BuildKernel();
  }

  // Builds the square kernel for Sigma: element [a][b], with x = b - R and
  // y = a - R, is exp(-(x^2 + y^2) / (2 sigma^2)) * (-x / (pi sigma^2)),
  // unnormalised. R is round(4 sigma), cut to the first diagonal distance d
  // at which the normalised Gaussian exp(-2 d^2 / (2 sigma^2)) / (2 pi
  // sigma^2) falls below 0.00001: sigma 1 gives 9 x 9, 2 gives 13 x 13.
  // The correlation with it is about -2 sigma^2 times the derivative of the
  // smoothed input.
  void BuildKernel() {
    constexpr double kPi = std::numbers::pi;
    const long double s = Sigma;
    // Kept in long double: a huge sigma must not overflow an int here (such a
    // sigma is cut at d = 1 anyway).
    const long double fullReach = std::trunc(4 * s + 0.5);
    int radius = 0;
    for (int d = 1; d <= fullReach; ++d) {
      const float g = static_cast<float>(std::exp(-(d * d + d * d) / (2 * s * s)) / (2 * kPi * s * s));
      radius = d;
      if (g < 0.00001) break;
    }
    const int size = 2 * radius + 1;
    this->Kernel.Resize(size, size);
    for (int a = 0; a < size; ++a) {
      for (int b = 0; b < size; ++b) {
        const int x = b - radius;
        const int y = a - radius;
        this->Kernel.Data[a][b] =
            static_cast<Out>(std::exp(-(x * x + y * y) / (2 * s * s)) * (-x / (kPi * s * s)));
      }
    }
    this->KernelRows = size;
    this->KernelCols = size;
    Direction = kAlongColumns;
  }

  // Filters input (rows x cols) with the kernel turned to `direction`
  // (kAlongColumns or kAlongRows): the kernel is transposed in place only
  // when the direction changes. Output as IMAGE_FILTER::Filter, which throws
  // sd::Error when the plane is smaller than the kernel's reach.
  void Apply(const In* const* input, std::uint8_t direction, int rows, int cols) {
    if (direction != Direction) {
      TransposeKernel();
      Direction = direction;
    }
    this->Filter(input, rows, cols);
  }

  float Sigma = 0;                        // standard deviation in pixels
  std::uint8_t Direction = kAlongColumns;  // the way the kernel is turned now

 private:
  void TransposeKernel() {
    for (int a = 0; a < this->KernelRows; ++a)
      for (int b = a; b < this->KernelCols; ++b) std::swap(this->Kernel.Data[a][b], this->Kernel.Data[b][a]);
  }
};

}  // namespace sd
