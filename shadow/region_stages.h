// The three region stages of the shadow detection. Each labels the 8-connected
// regions of one mark code, examines them one by one in label order, and
// rewrites the mark, Cb and Cr of the regions it reclassifies, in place.
//
// Common to all three:
//   mark     the mark code of every pixel (MarkCode); read and written.
//   cb, cr   the chroma of every pixel; written for reclassified pixels.
//   labels   scratch for the labelling of the reference computation, which
//            leaves the labels in it (resized to the mark plane if its size
//            differs); the fast computation labels by runs and leaves it as
//            it was.
//   value    the mark code whose regions are examined.
//   minRegionSize  regions of fewer pixels are not examined (<= 1: all are).
//   options  the fast computation (threads: 0 = one per core) or the
//            reference one; both give the same mark, Cb and Cr planes.
// Every other plane must have the size of the mark plane, else sd::Error is
// thrown before anything changes. A region's outcome depends only on its own
// pixels and its surroundings as they were when the stage began.
#pragma once

#include <cstdint>

#include "core/analysis_options.h"
#include "core/plane.h"
#include "ratio/ratio_image.h"

namespace sd {

enum class RefineMode {
  // Reject (255) the pixels below the region's own Otsu threshold and give
  // them back the chroma of their colour.
  kRejectBelowThreshold = 2,
  // Take back (2) the pixels at or above (separability + 0.4) x threshold.
  kReacceptAboveLevel = 3,
};

// For every region of `value` whose ratio histogram has an Otsu separability
// greater than `minSeparability` (0..1; a region of one ratio value has
// separability 0 and is never reclassified), reclassifies its pixels by `mode` against
// the region's own threshold. `ratio` holds each pixel's ratio value; `colour`
// the picture's red, green and blue (0..255, whole numbers) from which
// rejected pixels get their chroma back.
void RefineRegionsByLocalThreshold(const BytePlane& ratio, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                   IntPlane& labels, std::uint8_t value, int minRegionSize, float minSeparability,
                                   RefineMode mode, const ColourPlanes& colour, const AnalysisOptions& options = {});

// Re-accepts (mark 2, Cb 200, Cr 100) every region of `value` whose mean luma
// lies more than 30 below that of its unmarked surround within the region's
// bounding box, and whose colour consistency check passes. `y` holds each
// pixel's luma.
void TestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark, IntPlane& labels,
                                std::uint8_t value, int minRegionSize, const AnalysisOptions& options = {});

// The colour-consistency check of TestRegionsAgainstSurround for a region of
// `regionPixels` pixels and a surround of `surroundPixels` (both >= 0). Its
// three channel samples are 0 at every pixel, so only the two counts matter:
// the spreads sqrt(1 / (n + 1)) of region and surround, as 32-bit floats, must
// differ by less than 0.6 of the region's spread.
bool ColourConsistent(std::int64_t regionPixels, std::int64_t surroundPixels);

// Re-accepts (mark 2, Cb 255, Cr 255) every region of `value` of which at
// least 3/5 of the rim, with one added to the rim's pixel count, touches a
// pixel marked 1 or 2.
void TestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, IntPlane& labels, std::uint8_t value,
                                 int minRegionSize, const AnalysisOptions& options = {});

}  // namespace sd
