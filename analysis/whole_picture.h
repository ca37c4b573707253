// The analysis of a picture held whole in memory: the plan's passes on one
// band, the whole picture, with the least memory each front end allows.
// The straightforward engine runs the algorithm as written instead. Every
// engine and thread count gives the same bytes.
#pragma once

#include <cstdint>
#include <functional>

#include "core/analysis_options.h"
#include "core/bitmap.h"
#include "core/validity.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {

// The ratio image of `original` (24-bit, or 8-bit read through its palette)
// and its colour planes, as the window's Ratio Image command makes and keeps
// them. The invalid pixels of `valid` (empty, or of the picture's size) are
// left out of the ratio histogram and its 95 % point; every pixel is still
// mapped and smoothed. Throws sd::Error, with nothing computed, when the
// picture is empty or smaller than 5 x 5 pixels, or `valid` has another
// size.
RatioResult RatioImage(const Bitmap& original, const ValidityPlane& valid, const AnalysisOptions& how = {});
RatioResult RatioImage(const Bitmap& original, const AnalysisOptions& how = {});

// The detection of `original` (24-bit) from its ratio image and colour
// planes, as the window's Shadow Detect command makes it: the detection
// picture (every pixel's colour after the round trip through YCbCr, shadow
// pixels white) and the mark plane (codes 1 and 2 are shadow). The invalid
// pixels of `valid` are left out of the global histogram, never candidates,
// and marked kInvalid, which no region stage takes for a region, surround
// or rim. Throws the errors of StraightforwardDetection, with nothing
// computed.
DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const ValidityPlane& valid, const AnalysisOptions& how = {});
DetectionResult DetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                              const AnalysisOptions& how = {});

// Both at once, for a front end that needs no colour planes (the command
// line, Python): no colour planes are made, and unless `keepPicture` asks
// for the picture after, the detection picture is painted over its pixels.
struct PictureAnalysis {
  Bitmap ratio;               // 8-bit, gray palette
  DetectionResult detection;  // in the memory of the picture analysed, unless it is kept
  Bitmap picture;             // the picture analysed, where kept
  std::int64_t shadowPixels = 0;
};
// `picture` 24-bit; `nir` null, empty, or its near infrared (read by the
// robust detection). Throws the errors of RatioImage and DetectShadows, and
// sd::Error for a near infrared of another size, with nothing computed.
PictureAnalysis AnalysePicture(Bitmap picture, const ValidityPlane& valid, const AnalysisOptions& how = {},
                               bool keepPicture = false, const BytePlane* nir = nullptr);
// The same, every pixel valid, for a picture whose rows are being made
// (decoded) meanwhile: makeRow(row) writes the next row of `picture` into
// `row`, from row 0 on, on a thread of its own, while the ratios of the rows
// made so far are counted (with one thread, every row is made first).
// Throws what makeRow throws, once no thread reads the picture any more.
using RowMaker = std::function<void(std::uint8_t* row)>;
PictureAnalysis AnalyseWhileMaking(Bitmap picture, const RowMaker& makeRow, const AnalysisOptions& how = {},
                                   bool keepPicture = false);

}  // namespace sd
