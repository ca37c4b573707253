#include "shadow/shadow_detect.h"

#include "picture/error.h"

namespace sd {

DetectionResult DetectShadows(const Bitmap&, const Bitmap&, const ColourPlanes&) {
  throw Error("Shadow detection is not built yet");
}

}  // namespace sd
