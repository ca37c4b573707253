/*
 * Counts valid pixels by subtracting the zero bytes from the plane's size, and checks that a mask
 * fits its picture; an empty plane passes both as fully valid.
 */
#include "core/validity.h"

#include <algorithm>

#include "core/error.h"

namespace sd {

std::int64_t CountValid(const ValidityPlane& valid, int width, int height) {
  // Widened first, as 50000 x 50000 pixels overflow an int.
  if (valid.Empty()) return std::int64_t{width} * height;
  return static_cast<std::int64_t>(valid.Size()) -
         std::count(valid.Data(), valid.Data() + valid.Size(), std::uint8_t{0});
}

void RequireValidityOfSize(const ValidityPlane& valid, int width, int height) {
  if (!valid.Empty() && (valid.Width() != width || valid.Height() != height))
    throw Error("The validity mask does not have the picture's size");
}

}  // namespace sd
