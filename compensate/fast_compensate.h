// The fast computation of Compensate (internal to compensate/): the nearest
// region of every lit pixel from a row pass over the shadow runs and a
// column pass over its results, on several threads, and the deep shadow
// pixels of large regions corrected through tables. The same three pictures
// as the straightforward computation in compensate.cpp; the inputs are
// checked there.
#pragma once

#include "compensate/compensate.h"

namespace sd {

CompensationResult FastCompensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options);

}  // namespace sd
