// The border rule of every neighbourhood operation of the ratio image.
#pragma once

namespace sd {

// Index i into n elements, mirrored at both ends without repeating the edge
// element: -i below 0, 2n - 2 - i from n on. Applied once only, so it stays
// inside 0..n-1 for -(n-1) <= i <= 2n-2: a filter's reach must be below n.
constexpr int ReflectIndex(int i, int n) {
  if (i < 0) return -i;
  if (i >= n) return 2 * n - 2 - i;
  return i;
}

}  // namespace sd
