#include "cli/shadow_mask.h"

#include <algorithm>

#include "shadow/shadow_detect.h"

namespace sd::cli {

BytePlane ShadowMask(const BytePlane& marks) {
  BytePlane mask = BytePlane::Unfilled(marks.Width(), marks.Height());
  // Two planes that do not overlap, and vectorised (see CMakeLists.txt): 16
  // marks at a time, 0.6 ms instead of 6 at 12 megapixels.
  const std::uint8_t* __restrict in = marks.Data();
  std::uint8_t* __restrict out = mask.Data();
  for (std::size_t i = 0; i < marks.Size(); ++i) {
    out[i] = IsShadowMark(in[i]) ? 255 : 0;
  }
  return mask;
}

std::int64_t CountShadowPixels(const BytePlane& marks) {
  // Vectorised as ShadowMask, with 32-bit counts over blocks of marks so
  // that the vector lanes stay narrow: about 1 ms instead of 4 at 12
  // megapixels.
  const std::uint8_t* in = marks.Data();
  const std::size_t size = marks.Size();
  constexpr std::size_t kBlock = std::size_t{1} << 24;
  std::int64_t total = 0;
  for (std::size_t start = 0; start < size; start += kBlock) {
    const std::size_t end = std::min(size, start + kBlock);
    std::uint32_t count = 0;
    for (std::size_t i = start; i < end; ++i) count += IsShadowMark(in[i]) ? 1 : 0;
    total += count;
  }
  return total;
}

}  // namespace sd::cli
