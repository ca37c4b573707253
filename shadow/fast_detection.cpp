#include "shadow/fast_detection.h"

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

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {
namespace {

struct WorkingPlanes {
  BytePlane ratio, luma, cb, cr, mark;
};

// Fresh memory costs a page fault and a clearing for every page, about
// 3.3 ms/MP for the planes and the picture of the detection on one thread
// (a quarter of all its work), and its release costs too: the threads share
// both, the largest piece first.
void MakePlanes(int width, int height, WorkingPlanes& planes, Bitmap& detection, int threads) {
  BytePlane* const made[] = {&planes.ratio, &planes.luma, &planes.cb, &planes.cr, &planes.mark};
  ForEachItem(6, threads, [&](int, int item) {
    if (item == 1) detection = Bitmap(width, height, PixelFormat::Bgr24);
    else *made[item - 2] = BytePlane(width, height);
  });
}

void ReleasePlanes(WorkingPlanes& planes, int threads) {
  BytePlane* const released[] = {&planes.ratio, &planes.luma, &planes.cb, &planes.cr};
  ForEachItem(4, threads, [&](int, int item) { *released[item - 1] = BytePlane(); });
}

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

// Marks the pixels whose ratio value reaches `threshold` (0..255), sixteen
// at a time where SSE2 is there (x86-64 always): 1.1 -> 0.2 ms/MP on one
// thread for a 12-megapixel picture.
void MarkCandidates(int threshold, WorkingPlanes& planes, int threads) {
  const int width = planes.mark.Width();
  ForEachRowBand(planes.mark.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* values = planes.ratio[y];
      std::uint8_t* mark = planes.mark[y];
      std::uint8_t* cb = planes.cb[y];
      std::uint8_t* cr = planes.cr[y];
      int x = 0;
#if defined(__SSE2__)
      const __m128i level = _mm_set1_epi8(static_cast<char>(threshold));
      const __m128i code = _mm_set1_epi8(static_cast<char>(kCandidate));
      for (; x + 16 <= width; x += 16) {
        const auto at = [x](std::uint8_t* row) { return reinterpret_cast<__m128i*>(row + x); };
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
        const __m128i candidate = _mm_cmpeq_epi8(_mm_max_epu8(v, level), v);  // v >= level, unsigned
        _mm_storeu_si128(at(mark), _mm_and_si128(candidate, code));
        _mm_storeu_si128(at(cb), _mm_andnot_si128(candidate, _mm_loadu_si128(at(cb))));
        _mm_storeu_si128(at(cr), _mm_andnot_si128(candidate, _mm_loadu_si128(at(cr))));
      }
#endif
      for (; x < width; ++x) {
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
  WorkingPlanes planes;
  DetectionResult result;
  MakePlanes(width, height, planes, result.detection, threads);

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

  ShowDetection(planes, result.detection, threads);
  result.marks = std::move(planes.mark);
  ReleasePlanes(planes, threads);
  return result;
}

}  // namespace sd
