// The fast computation of DetectShadows (internal to shadow/): the per-pixel
// passes in row bands on several threads, the region stages by runs, and no
// label plane. The same detection picture and mark plane as the
// straightforward computation in shadow_detect.cpp; the inputs are checked
// there. `threads`: 0 = one per core.
#pragma once

#include "core/bitmap.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {

DetectionResult FastDetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                                  const ValidityPlane& valid, int threads);

// The same with the picture's own channels as the colour planes, painting
// the detection picture over the picture's pixels (24-bit): no second
// picture is made.
DetectionResult FastDetectShadowsOverPicture(Bitmap picture, const Bitmap& ratio, const ValidityPlane& valid,
                                             int threads);

}  // namespace sd
