#include "shadow/fast_detection.h"

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "ratio/parallel_rows.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/histogram_counting.h"
#include "shadow/otsu.h"
#include "shadow/ycbcr_rows.h"

namespace sd {
namespace {

struct WorkingPlanes {
  BytePlane ratio, luma, cb, cr, mark;
};

// The conversion pass and the histogram of the ratio values.
Histogram ConvertPicture(const Bitmap& original, const Bitmap& ratio, WorkingPlanes& planes, int threads) {
  const int width = original.Width();
  std::vector<InterleavedHistogram> partial(threads);
  ForEachRowBand(original.Height(), threads, [&](int band, int first, int last) {
    for (int y = first; y < last; ++y) {
      ConvertRowToYCbCr(original.Row(y), width, planes.luma[y], planes.cb[y], planes.cr[y]);
      const std::uint8_t* values = ratio.Row(y);
      std::memcpy(planes.ratio[y], values, static_cast<std::size_t>(width));
      partial[band].Add(values, width);
    }
  });
  Histogram histogram{};
  for (const InterleavedHistogram& counts : partial) counts.AddTo(histogram);
  return histogram;
}

void MarkCandidates(int threshold, WorkingPlanes& planes, int threads) {
  const int width = planes.mark.Width();
  ForEachRowBand(planes.mark.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* values = planes.ratio[y];
      std::uint8_t* mark = planes.mark[y];
      std::uint8_t* cb = planes.cb[y];
      std::uint8_t* cr = planes.cr[y];
      for (int x = 0; x < width; ++x) {
        const bool candidate = values[x] >= threshold;
        mark[x] = candidate ? kCandidate : kNotCandidate;
        cb[x] = candidate ? 0 : cb[x];
        cr[x] = candidate ? 0 : cr[x];
      }
    }
  });
}

// The back conversion, with shadow pixels painted white.
void ShowDetection(const WorkingPlanes& planes, Bitmap& detection, int threads) {
  const int width = planes.mark.Width();
  ForEachRowBand(planes.mark.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y)
      ConvertRowToRgb(planes.luma[y], planes.cb[y], planes.cr[y], planes.mark[y], width, detection.Row(y));
  });
}

}  // namespace

DetectionResult FastDetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                                  int threads) {
  threads = ThreadCount(threads);
  const int width = original.Width();
  const int height = original.Height();
  WorkingPlanes planes{BytePlane(width, height), BytePlane(width, height), BytePlane(width, height),
                       BytePlane(width, height), BytePlane(width, height)};

  const Histogram histogram = ConvertPicture(original, ratio, planes, threads);
  // At most 2^30 pixels (kMaxPixels), so the count fits.
  MarkCandidates(FastOtsu(histogram, static_cast<std::int32_t>(planes.ratio.Size())).threshold, planes, threads);

  FastRefineRegionsByLocalThreshold(planes.ratio, planes.cb, planes.cr, planes.mark, kCandidate, kMinRefineRegionSize,
                                    kMinSeparability, RefineMode::kRejectBelowThreshold, colour, threads);
  FastRefineRegionsByLocalThreshold(planes.ratio, planes.cb, planes.cr, planes.mark, kRejected, kMinRefineRegionSize,
                                    kMinSeparability, RefineMode::kReacceptAboveLevel, colour, threads);
  // The last two stages examine the same regions of rejected pixels, less
  // those the first takes back: a region taken back joins or splits no other
  // (regions of one code never touch), so one labelling serves both.
  const LabelledRuns rejected = LabelRuns(planes.mark, kRejected, 1, threads);
  const std::vector<std::uint8_t> surround = SurroundVerdicts(rejected, planes.luma, planes.mark, threads);
  PaintAccepted(rejected, surround, threads, planes.mark, planes.cb, planes.cr, kReaccepted, 200, 100);
  const std::vector<std::uint8_t> contact = ContactVerdicts(rejected, planes.mark, kRejected, &surround, threads);
  PaintAccepted(rejected, contact, threads, planes.mark, planes.cb, planes.cr, kReaccepted, 255, 255);

  DetectionResult result{Bitmap(width, height, PixelFormat::Bgr24), BytePlane()};
  ShowDetection(planes, result.detection, threads);
  result.marks = std::move(planes.mark);
  return result;
}

}  // namespace sd
