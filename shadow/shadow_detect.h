// Shadow detection: global Otsu threshold on the ratio image, then three
// region stages that reject and re-accept candidates region by region.
#pragma once

#include <cstdint>

#include "picture/bitmap.h"
#include "picture/plane.h"
#include "ratio/ratio_image.h"

namespace sd {

// Mark codes of the mark plane.
enum MarkCode : std::uint8_t {
  kNotCandidate = 0,
  kCandidate = 1,
  kReaccepted = 2,
  kRejected = 255,
};

struct DetectionResult {
  Bitmap detection;  // 24-bit: the picture with every shadow pixel white
  BytePlane marks;   // the final mark code of every pixel
};

// Detects the shadows of `original` (24-bit) from its ratio image (8-bit, same
// size) and colour planes (same size). Throws sd::Error, with nothing
// computed, when the sizes disagree or the picture is empty.
DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour);

}  // namespace sd
