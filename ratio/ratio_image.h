// The ratio image: every pixel's hue-to-intensity ratio, thresholded at the
// 95 % point of its histogram, mapped to 0..255 and smoothed along the local
// image structure. Shadowed pixels come out bright.
#pragma once

#include <functional>

#include "core/analysis_options.h"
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

// Computes the ratio image of `original` (24-bit, or 8-bit read through its
// palette): the ratio bitmap has the picture's size, and the colour planes
// hold the picture's channels. `options` choose the threads or the reference
// computation; the bytes are the same. Throws sd::Error, with nothing
// computed, when the picture is empty or smaller than 5 x 5 pixels.
RatioResult RatioImage(const Bitmap& original, const AnalysisOptions& options = {});
// The same with the invalid pixels of `valid` (empty, or of the picture's
// size) left out of the ratio histogram and its 95 % point. Every pixel is
// still mapped and smoothed. Throws sd::Error also for a plane of another size.
RatioResult RatioImage(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& options = {});

// The ratio bitmap of RatioImage(original, valid, options) alone: no colour
// planes are made (3 bytes a pixel less), for a caller that needs none, such
// as DetectShadowsOverPicture, which reads the picture's own channels.
Bitmap RatioImageWithoutColour(const Bitmap& original, const ValidityPlane& valid,
                               const AnalysisOptions& options = {});

// The same, every pixel valid, for a picture whose rows are being read
// meanwhile: makeRows(first, last) makes rows [first, last) of `original`, in
// order from row 0 on a thread of its own, while the ratios of the rows made
// so far are counted (with one thread, or for an 8-bit picture, every row is
// made first). Throws what makeRows throws, and what RatioImageWithoutColour
// throws (then before any row is made).
Bitmap RatioImageWhileMaking(const Bitmap& original, const std::function<void(int, int)>& makeRows,
                             const AnalysisOptions& options = {});

// Throws PictureSizeError when a width x height picture is too small for the
// ratio image (below 5 x 5 pixels).
void CheckRatioImageSize(int width, int height);

// The last stage of RatioImage: the structure-tensor smoothing with radius 3
// of the mapped ratios (at least 5 x 5). Returns a plane of the same size.
BytePlane SmoothMappedRatios(const BytePlane& mapped);

}  // namespace sd
