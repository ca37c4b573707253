/*
 * Computes a shadow detection one pixel after another: it checks the inputs, converts the picture
 * to luma and chroma, and thresholds the ratio bytes globally to seed the marks. Four region
 * passes then revise those marks in place, sharing the chroma, mark and label planes, so each pass
 * sees what the earlier ones left. The final marks decide which pixels are painted white; the
 * others are rebuilt from the luma and whatever chroma the passes left.
 */
#include "shadow/shadow_detect.h"

#include <cstddef>
#include <utility>

#include "core/analysis_options.h"
#include "core/error.h"
#include "ratio/colour_ratio.h"
#include "shadow/detection_constants.h"
#include "shadow/otsu.h"
#include "shadow/region_stages.h"
#include "shadow/ycbcr.h"

namespace sd {
namespace {

// The global threshold: Otsu's of the histogram of the valid pixels, or 256
// (no candidate at all) when no pixel is valid, which Otsu's method cannot
// take. At most 2^30 pixels (kMaxPixels), so the count fits.
int GlobalThreshold(const Histogram& histogram, std::int64_t validPixels) {
  // Ratio values are bytes, so each of them is below 256 and the comparison with the threshold
  // passes over them all.
  if (validPixels == 0) return 256;
  return OtsuThreshold(histogram, static_cast<std::int32_t>(validPixels));
}

bool HasSize(const BytePlane& plane, int width, int height) {
  return plane.Width() == width && plane.Height() == height;
}

}  // namespace

void RequireDetectableInputs(const Bitmap& original, const Bitmap& ratio, const ColourPlanes* colour,
                             const ValidityPlane& valid) {
  if (original.Empty()) throw Error("Shadow Detect needs a loaded picture.");
  if (original.Format() != PixelFormat::Bgr24) throw Error("Shadow Detect needs a colour picture.");
  const int width = original.Width();
  const int height = original.Height();
  const bool ratioFits = ratio.Format() == PixelFormat::Indexed8 && ratio.Width() == width && ratio.Height() == height;
  // A null `colour` passes here, and the short circuit keeps its planes from being read.
  const bool colourFits = !colour || (HasSize(colour->red, width, height) && HasSize(colour->green, width, height) &&
                                      HasSize(colour->blue, width, height));
  if (!ratioFits || !colourFits) throw Error("Shadow Detect needs the ratio image of this picture: run Ratio Image first.");
  RequireValidityOfSize(valid, width, height);
}

DetectionResult StraightforwardDetection(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                                         const ValidityPlane& valid) {
  RequireDetectableInputs(original, ratio, &colour, valid);
  // The engine choice matters beyond speed: with another one the surround and contact tests hand
  // over to their fast versions, which are not given `labels`.
  const AnalysisOptions options{.threads = 1, .engine = Engine::kStraightforward};
  const int width = original.Width();
  const int height = original.Height();

  BytePlane ratioCopy(width, height);
  BytePlane luma(width, height);
  BytePlane cb(width, height);
  BytePlane cr(width, height);
  BytePlane mark(width, height);  // all kNotCandidate
  IntPlane labels(width, height);

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* bgr = original.Row(y);
    const std::uint8_t* ratioRow = ratio.Row(y);
    for (int x = 0; x < width; ++x, bgr += 3) {
      // Rows store blue, green, red, hence the reversed indices.
      const YCbCr converted = ToYCbCr(bgr[2], bgr[1], bgr[0]);
      ratioCopy[y][x] = ratioRow[x];
      luma[y][x] = converted.y;
      cb[y][x] = converted.cb;
      cr[y][x] = converted.cr;
    }
  }

  const auto isValid = [&](std::size_t i) { return valid.Empty() || valid.Data()[i] != 0; };
  Histogram histogram{};
  for (std::size_t i = 0; i < ratioCopy.Size(); ++i)
    if (isValid(i)) ++histogram[ratioCopy.Data()[i]];
  const int threshold = GlobalThreshold(histogram, CountValid(valid, width, height));

  for (std::size_t i = 0; i < ratioCopy.Size(); ++i) {
    if (!isValid(i)) {
      mark.Data()[i] = kInvalid;
      continue;
    }
    // The threshold itself counts as a candidate: at 120, a ratio of 120 is marked and 119 is not.
    if (ratioCopy.Data()[i] < threshold) continue;
    mark.Data()[i] = kCandidate;
    cb.Data()[i] = 0;
    cr.Data()[i] = 0;
  }

  RefineRegionsByLocalThreshold(ratioCopy, cb, cr, mark, labels, kCandidate, kMinRefineRegionSize, kMinSeparability,
                                RefineMode::kRejectBelowThreshold, colour, options);
  // No pixel is kRejected before the first pass, so this one depends on running after it.
  RefineRegionsByLocalThreshold(ratioCopy, cb, cr, mark, labels, kRejected, kMinRefineRegionSize, kMinSeparability,
                                RefineMode::kReacceptAboveLevel, colour, options);
  // For example, 99 region pixels summing to 6000 and 99 surround pixels summing to 10000 give
  // means of 60 and 100; the gap of 40 exceeds 30 and the region is re-accepted.
  TestRegionsAgainstSurround(luma, cb, cr, mark, labels, kRejected, 1, options);
  // Runs last because a rim touching a region re-accepted by the surround test counts as contact
  // with shadow.
  TestRegionsForShadowContact(cb, cr, mark, labels, kRejected, 1, options);

  // `mark` is moved from here, so the loop below reads `result.marks`.
  DetectionResult result{Bitmap(width, height, PixelFormat::Bgr24), std::move(mark)};
  for (int y = 0; y < height; ++y) {
    std::uint8_t* bgr = result.detection.Row(y);
    const std::uint8_t* marks = result.marks[y];
    for (int x = 0; x < width; ++x, bgr += 3) {
      if (marks[x] == kCandidate || marks[x] == kReaccepted) {
        bgr[0] = bgr[1] = bgr[2] = 255;
        continue;
      }
      // The round trip loses a little: grey 100 becomes luma 101 with both chromas 128, and
      // returns as grey 98.
      const Rgb shown = ToRgb(luma[y][x], cb[y][x], cr[y][x]);
      bgr[0] = shown.blue;
      bgr[1] = shown.green;
      bgr[2] = shown.red;
    }
  }
  return result;
}

}  // namespace sd
