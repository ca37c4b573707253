// Upper bounds of the squared gradient from the bytes the derivative
// kernels read, for passing over tiles of a picture that cannot hold the
// largest edge energy without computing their gradients (internal to ratio/).
#pragma once

#include <cstdint>
#include <optional>

namespace sd {

class GradientBound {
 public:
  // The bound of the 9 x 9 kernels kx and ky (row-major); nullopt unless
  // each is antisymmetric along its rows or its columns (then its weights
  // add up to exactly 0, which the bound needs).
  static std::optional<GradientBound> For(const float* kx, const float* ky);

  // At least gx^2 + gy^2, gx and gy as the straightforward correlation
  // rounds them to float, of any pixel whose kernel windows read bytes
  // within `range` of each other: with weights adding up to 0 the
  // correlation equals that of the bytes less their midpoint, at most
  // sum |k| x range / 2 in size.
  double SquaredGradient(int range) const {
    const double g = halfWeight_ * range;
    return 2 * g * g;
  }

 private:
  explicit GradientBound(double halfWeight) : halfWeight_(halfWeight) {}
  double halfWeight_;  // sum |k| / 2 of the larger kernel, rounded up generously
};

// low[c] and high[c] = the lowest and the highest of rows[r][c] over rows
// [first, last), for columns c in [begin, end) (low and high indexed from
// begin).
void ColumnRange(const std::uint8_t* const* rows, int first, int last, int begin, int end, std::uint8_t* low,
                 std::uint8_t* high);

}  // namespace sd
