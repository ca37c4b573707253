// The ratio image: every pixel's hue-to-intensity ratio, thresholded at the
// 95 % point of its histogram, mapped to 0..255 and smoothed along the local
// image structure. Shadowed pixels come out bright.
#pragma once

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"

namespace sd {

// The red, green and blue (0..255) of every pixel of the analysed picture.
// The region stages of the detection read them. The values are whole
// numbers, so bytes hold them exactly: a reader widens a byte to float where
// its arithmetic needs one (36 MB at 12 megapixels instead of 144 MB as
// floats).
struct ColourPlanes {
  BytePlane red;
  BytePlane green;
  BytePlane blue;
};

struct RatioResult {
  Bitmap ratio;         // 8-bit, gray palette, the size of the picture
  ColourPlanes colour;  // the picture's channels
};

// The ratio image as written, one pixel after another on one thread: the
// oracle the engines are tested against (analysis/whole_picture.h runs them;
// RatioImage there calls this for the straightforward engine). Of
// `original` (24-bit, or 8-bit read through its palette), with the invalid
// pixels of `valid` (empty, or of the picture's size) left out of the ratio
// histogram and its 95 % point; every pixel is still mapped and smoothed.
// The ratio bitmap has the picture's size, and the colour planes hold the
// picture's channels. Throws sd::Error, with nothing computed, when the
// picture is empty or smaller than 5 x 5 pixels, or `valid` has another
// size.
RatioResult StraightforwardRatioImage(const Bitmap& original, const ValidityPlane& valid);

// Throws the errors of StraightforwardRatioImage for inputs it cannot take.
void RequireRatioImageInputs(const Bitmap& original, const ValidityPlane& valid);

// Throws PictureSizeError when a width x height picture is too small for the
// ratio image (below 5 x 5 pixels).
void CheckRatioImageSize(int width, int height);

// The last stage of RatioImage: the structure-tensor smoothing with radius 3
// of the mapped ratios (at least 5 x 5). Returns a plane of the same size.
BytePlane SmoothMappedRatios(const BytePlane& mapped);

}  // namespace sd
