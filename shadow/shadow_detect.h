// Shadow detection: global Otsu threshold on the ratio image, then three
// region stages that reject and re-accept candidates region by region.
#pragma once

#include <cstdint>

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"
#include "ratio/ratio_image.h"

namespace sd {

// Mark codes of the mark plane. kInvalid marks a pixel without data (see
// ratio/validity.h): no region stage reads or counts it, and it is never
// shadow. A picture without invalid pixels has none.
enum MarkCode : std::uint8_t {
  kNotCandidate = 0,
  kCandidate = 1,
  kReaccepted = 2,
  kInvalid = 3,
  kRejected = 255,
};

// True for the codes that are shadow in the final picture: 1 and 2.
inline bool IsShadowMark(std::uint8_t mark) { return mark == kCandidate || mark == kReaccepted; }

struct DetectionResult {
  Bitmap detection;  // 24-bit: the picture with every shadow pixel white
  BytePlane marks;   // the final mark code of every pixel
};

// The detection as written, one pixel after another on one thread: the
// oracle the engines are tested against (analysis/whole_picture.h runs them;
// DetectShadows there calls this for the straightforward engine).
//
// Inputs: `original` a 24-bit picture of W x H pixels; `ratio` its 8-bit ratio
// image (W x H, the byte is the ratio value); `colour` its red, green and blue
// planes (each W x H, whole numbers 0..255), as the ratio image gives them;
// `valid` empty, or the W x H validity plane: its invalid pixels are left out
// of the global histogram and its pixel count, are never candidates, and
// are marked kInvalid before the region stages, which then leave them out
// of every region, surround and rim (they show their colour in the
// detection picture).
// Output: the detection picture (24-bit, W x H: every pixel's colour after the
// round trip through YCbCr, shadow pixels white) and the W x H mark plane
// (codes 1 and 2 are shadow, 0 and 255 are not).
// Throws sd::Error, with nothing computed, when `original` is empty or not
// 24-bit, or when the ratio image, the colour planes or `valid` do not have
// the picture's size.
DetectionResult StraightforwardDetection(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                                         const ValidityPlane& valid);

// Throws the errors of StraightforwardDetection for inputs it cannot take;
// null `colour` stands for the picture's own channels.
void RequireDetectableInputs(const Bitmap& original, const Bitmap& ratio, const ColourPlanes* colour,
                             const ValidityPlane& valid);

}  // namespace sd
