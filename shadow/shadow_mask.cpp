#include "shadow/shadow_mask.h"

#include <algorithm>

#include "shadow/shadow_detect.h"

namespace sd {

// Two arrays that do not overlap, and vectorised (see CMakeLists.txt): 16
// marks at a time.
void ShadowMaskOf(const std::uint8_t* __restrict marks, std::size_t count, std::uint8_t* __restrict mask) {
  for (std::size_t i = 0; i < count; ++i) mask[i] = IsShadowMark(marks[i]) ? 255 : 0;
}

BytePlane ShadowMask(const BytePlane& marks) {
  BytePlane mask = BytePlane::Unfilled(marks.Width(), marks.Height());
  ShadowMaskOf(marks.Data(), marks.Size(), mask.Data());
  return mask;
}

// Vectorised as ShadowMaskOf, with 32-bit counts over blocks of marks so
// that the vector lanes stay narrow.
std::int64_t CountShadowMarks(const std::uint8_t* marks, std::size_t count) {
  constexpr std::size_t kBlock = std::size_t{1} << 24;
  std::int64_t total = 0;
  for (std::size_t start = 0; start < count; start += kBlock) {
    const std::size_t end = std::min(count, start + kBlock);
    std::uint32_t shadow = 0;
    for (std::size_t i = start; i < end; ++i) shadow += IsShadowMark(marks[i]) ? 1 : 0;
    total += shadow;
  }
  return total;
}

std::int64_t CountShadowPixels(const BytePlane& marks) { return CountShadowMarks(marks.Data(), marks.Size()); }

}  // namespace sd
