// Shadow detection: global Otsu threshold on the ratio image, then three
// region stages that reject and re-accept candidates region by region.
#pragma once

#include <cstdint>

#include "core/analysis_options.h"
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

// Detects the shadows of `original` from its ratio image and colour planes.
//
// Inputs: `original` a 24-bit picture of W x H pixels; `ratio` its 8-bit ratio
// image (W x H, the byte is the ratio value); `colour` its red, green and blue
// planes (each W x H, whole numbers 0..255), as RatioImage gives them.
// Output: the detection picture (24-bit, W x H: every pixel's colour after the
// round trip through YCbCr, shadow pixels white) and the W x H mark plane
// (codes 1 and 2 are shadow, 0 and 255 are not).
// `options` choose the fast or the reference computation (the same bytes).
// Throws sd::Error, with nothing computed, when `original` is empty or not
// 24-bit, or when the ratio image or the colour planes are missing or do not
// have the picture's size.
DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const AnalysisOptions& options = {});
// The same with the invalid pixels of `valid` (empty, or of the picture's
// size) left out of the global histogram and its pixel count, never
// candidates, and marked kInvalid before the region stages, which then leave
// them out of every region, surround and rim. They show their colour in the
// detection picture. Throws sd::Error also for a plane of another size.
DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const ValidityPlane& valid, const AnalysisOptions& options = {});
// The same with the picture's own channels as the colour planes (those
// RatioImage gives), for a caller that needs the picture no more: its pixels
// become the detection picture, and no colour planes or second picture are
// made (6 bytes a pixel less). `ratio` as RatioImageWithoutColour gives it.
DetectionResult DetectShadowsOverPicture(Bitmap original, const Bitmap& ratio, const ValidityPlane& valid,
                                         const AnalysisOptions& options = {});

}  // namespace sd
