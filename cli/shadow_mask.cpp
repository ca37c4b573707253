#include "cli/shadow_mask.h"

#include "shadow/shadow_detect.h"

namespace sd::cli {

BytePlane ShadowMask(const BytePlane& marks) {
  BytePlane mask = BytePlane::Unfilled(marks.Width(), marks.Height());
  for (std::size_t i = 0; i < marks.Size(); ++i) {
    const std::uint8_t mark = marks.Data()[i];
    mask.Data()[i] = mark == kCandidate || mark == kReaccepted ? 255 : 0;
  }
  return mask;
}

}  // namespace sd::cli
