#include "shadow/fast_detection.h"

#include <bit>
#include <utility>
#include <vector>

#include "core/byte_mask.h"
#include "core/parallel_rows.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/histogram_counting.h"
#include "shadow/otsu.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/validity_marks.h"
#include "shadow/ycbcr_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sd {
namespace {

// Rows a worker takes at a time in the passes over whole rows below (taken in
// turn, so that a core the machine gives less time holds no band up).
constexpr int kRowChunk = 64;

// The histogram of the ratio values.
Histogram CountRatios(const ByteRows& ratio, int width, int height, int threads) {
  std::vector<InterleavedHistogram> partial(threads);
  ForEachRowChunk(height, threads, kRowChunk, [&](int worker, int first, int last) {
    for (int y = first; y < last; ++y) partial[worker].Add(ratio[y], width);
  });
  Histogram histogram{};
  for (const InterleavedHistogram& counts : partial) counts.AddTo(histogram);
  return histogram;
}

// Marks the pixels whose ratio value reaches `threshold` (0..255), sixteen
// at a time where SSE2 is there (x86-64 always): 0.53 -> 0.07 ms/MP on one
// thread for a 12-megapixel picture.
void MarkCandidates(int threshold, const ByteRows& ratio, BytePlane& mark, int threads) {
  const int width = mark.Width();
  ForEachRowChunk(mark.Height(), threads, kRowChunk, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* values = ratio[y];
      std::uint8_t* marks = mark[y];
      int x = 0;
#if defined(__SSE2__)
      const __m128i level = _mm_set1_epi8(static_cast<char>(threshold));
      const __m128i code = _mm_set1_epi8(static_cast<char>(kCandidate));
      for (; x + 16 <= width; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + x));
        const __m128i candidate = _mm_cmpeq_epi8(_mm_max_epu8(v, level), v);  // v >= level, unsigned
        _mm_storeu_si128(reinterpret_cast<__m128i*>(marks + x), _mm_and_si128(candidate, code));
      }
#endif
      for (; x < width; ++x) marks[x] = values[x] >= threshold ? kCandidate : kNotCandidate;
    }
  });
}

// The chroma planes of the straightforward computation are left out: the
// only chroma that reaches the picture is that of unmarked pixels, which is
// their conversion's, and that of rejected pixels, which is the conversion
// of their colour in the colour planes (every other rewrite of Cb and Cr
// goes with a mark of shadow, which paints the pixel white). Both are formed
// here, once the marks are final: each row converted, shadow painted white,
// rejected pixels given the chroma of their colour. Null `colour` stands for
// the picture's own channels, which the conversion shows already; then
// `detection` may be `original` itself, each row read before it is
// written. (With no luma plane and no chroma planes, the detection's fresh
// memory is the mark plane alone.)
void ShowDetection(const Bitmap& original, const BytePlane& mark, const ColourPlanes* colour, Bitmap& detection,
                   int threads) {
  const int width = detection.Width();
  std::vector<std::vector<std::uint8_t>> lumaRows(threads, std::vector<std::uint8_t>(width));
  ForEachRowChunk(detection.Height(), threads, kRowChunk, [&](int worker, int first, int last) {
    std::uint8_t* luma = lumaRows[worker].data();
    for (int y = first; y < last; ++y) {
      const std::uint8_t* marks = mark[y];
      std::uint8_t* shown = detection.Row(y);
      ConvertRow(original.Row(y), width, luma, shown);
      PaintShadowWhite(marks, width, shown);
      if (!colour) continue;
      const std::uint8_t* bgr = original.Row(y);
      const auto showRejected = [&](int x) {
        // The colour planes are the picture's channels when they come from
        // its ratio image: then the conversion has shown the pixel so.
        // (ShowDetection of a 12-megapixel photograph on one thread: 26.9 ->
        // 24.5 ms.)
        if (colour->red[y][x] == bgr[3 * x + 2] && colour->green[y][x] == bgr[3 * x + 1] &&
            colour->blue[y][x] == bgr[3 * x])
          return;
        const YCbCr chroma = ChromaOfColour(*colour, x, y);
        const Rgb rgb = ToRgb(luma[x], chroma.cb, chroma.cr);
        shown[3 * x] = rgb.blue;
        shown[3 * x + 1] = rgb.green;
        shown[3 * x + 2] = rgb.red;
      };
      int x = 0;
      for (; x + 64 <= width; x += 64)
        for (std::uint64_t rejected = EqualityMask(marks + x, kRejected); rejected; rejected &= rejected - 1)
          showRejected(x + std::countr_zero(rejected));
      for (; x < width; ++x)
        if (marks[x] == kRejected) showRejected(x);
    }
  });
}

// The detection of `original` painted into `detection` (of its size, every
// pixel written), which may be `original` itself when `colour` is null: the
// picture is read as it is until ShowDetection, which reads each row before
// it paints it.
BytePlane Detect(const Bitmap& original, const Bitmap& ratio, const ColourPlanes* colour, const ValidityPlane& valid,
                 int threads, Bitmap& detection) {
  threads = ThreadCount(threads);
  const int width = original.Width();
  const int height = original.Height();
  // The ratio picture's rows lie one after another like a plane's.
  const ByteRows ratioRows{ratio.Row(0), width};
  BytePlane mark = BytePlane::Unfilled(width, height);  // MarkCandidates writes every element

  Histogram histogram = CountRatios(ratioRows, width, height, threads);
  // Invalid pixels are counted with the others and taken out after, so that
  // the counting pass stays free of tests.
  LeaveOutInvalid(valid, ratioRows, histogram);
  const int threshold = GlobalThreshold(histogram, CountValid(valid, width, height),
                                        [](const Histogram& h, std::int32_t n) { return FastOtsu(h, n).threshold; });
  MarkCandidates(threshold, ratioRows, mark, threads);
  MarkInvalid(valid, mark);

  // The refinements read no colour: without chroma planes they only mark.
  FastRefineRegionsByLocalThreshold(ratioRows, ChromaPlanes{}, mark, kCandidate, kMinRefineRegionSize,
                                    kMinSeparability, RefineMode::kRejectBelowThreshold, ColourPlanes{}, threads);
  FastRefineRegionsByLocalThreshold(ratioRows, ChromaPlanes{}, mark, kRejected, kMinRefineRegionSize,
                                    kMinSeparability, RefineMode::kReacceptAboveLevel, ColourPlanes{}, threads);
  // The last two stages examine the same regions of rejected pixels, less
  // those the first takes back: a region taken back joins or splits no other
  // (regions of one code never touch), so one labelling serves both.
  const LabelledRuns rejected = LabelRuns(mark, kRejected, 1, threads);
  const std::vector<std::uint8_t> surround = SurroundVerdicts(rejected, original, mark, threads);
  PaintAccepted(rejected, surround, threads, mark, ChromaPlanes{}, kReaccepted, 200, 100);
  const std::vector<std::uint8_t> contact = ContactVerdicts(rejected, mark, kRejected, &surround, threads);
  PaintAccepted(rejected, contact, threads, mark, ChromaPlanes{}, kReaccepted, 255, 255);

  ShowDetection(original, mark, colour, detection, threads);
  return mark;
}

}  // namespace

DetectionResult FastDetectShadows(const Bitmap& original, const Bitmap& ratio, const ColourPlanes& colour,
                                  const ValidityPlane& valid, int threads) {
  // ShowDetection writes every pixel.
  DetectionResult result{Bitmap::Unfilled(original.Width(), original.Height(), PixelFormat::Bgr24), {}};
  result.marks = Detect(original, ratio, &colour, valid, threads, result.detection);
  return result;
}

DetectionResult FastDetectShadowsOverPicture(Bitmap picture, const Bitmap& ratio, const ValidityPlane& valid,
                                             int threads) {
  DetectionResult result{std::move(picture), {}};
  result.marks = Detect(result.detection, ratio, nullptr, valid, threads, result.detection);
  return result;
}

}  // namespace sd
