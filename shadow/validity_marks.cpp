/*
 * Corrects a finished histogram and mark plane for pixels whose validity is zero.
 */
#include "shadow/validity_marks.h"

#include "shadow/shadow_detect.h"

namespace sd {

// Every pixel must already be counted in `histogram`, or bins could go negative.
void LeaveOutInvalid(const ValidityPlane& valid, ByteRows ratio, Histogram& histogram) {
  for (int y = 0; y < valid.Height(); ++y)
    for (int x = 0; x < valid.Width(); ++x)
      if (valid[y][x] == 0) --histogram[ratio[y][x]];
}

void MarkInvalid(const ValidityPlane& valid, BytePlane& mark) {
  for (std::size_t i = 0; i < valid.Size(); ++i)
    if (valid.Data()[i] == 0) mark.Data()[i] = kInvalid;
}

}  // namespace sd
