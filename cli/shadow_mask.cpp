#include "cli/shadow_mask.h"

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

}  // namespace sd::cli
