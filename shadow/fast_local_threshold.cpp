#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "concomp/labelled_runs.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/histogram_counting.h"
#include "shadow/otsu.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// How many runs ahead the planes are asked for: the runs of a region lie in
// rows far apart in memory, and a run is often shorter than a cache line,
// so fewer cache misses are waited for.
constexpr std::size_t kAhead = 4;

// Gives the pixels first..last of one run the mark `code` where their ratio
// value is at least `level` (0..256), if `atLeast`, or below it otherwise.
// Sixteen at a time where SSE2 is there: every byte of the run belongs to
// the region, which only this thread writes.
void MarkRun(const std::uint8_t* ratio, std::uint8_t* marks, int first, int last, int level, bool atLeast,
             std::uint8_t code) {
  int x = first;
#if defined(__SSE2__)
  if (level > 0 && level < 256) {
    const __m128i threshold = _mm_set1_epi8(static_cast<char>(level));
    const __m128i flip = atLeast ? _mm_setzero_si128() : _mm_set1_epi8(-1);
    const __m128i codes = _mm_set1_epi8(static_cast<char>(code));
    for (; x + 15 <= last; x += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ratio + x));
      const __m128i chosen = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v), flip);
      __m128i* to = reinterpret_cast<__m128i*>(marks + x);
      _mm_storeu_si128(to, _mm_or_si128(_mm_and_si128(chosen, codes), _mm_andnot_si128(chosen, _mm_loadu_si128(to))));
    }
  }
#endif
  for (; x <= last; ++x)
    if ((ratio[x] >= level) == atLeast) marks[x] = code;
}

// The least whole number at or above `level` (>= 0), limited to 256: a
// ratio value reaches the level exactly when it reaches this number.
int WholeLevel(float level) { return level >= 256 ? 256 : static_cast<int>(std::ceil(level)); }

}  // namespace

// Each region reads only the ratio and colour planes, which no stage writes,
// and writes only its own pixels, so the regions need no second phase and
// go to several threads. A region visits its runs, not its box: its own
// pixels alone.
Histogram HistogramOfRuns(ByteRows ratio, std::span<const Run> runs) {
  InterleavedHistogram counting;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (k + kAhead < runs.size()) __builtin_prefetch(ratio[runs[k + kAhead].y] + runs[k + kAhead].first);
    counting.Add(ratio[runs[k].y] + runs[k].first, runs[k].last - runs[k].first + 1);
  }
  Histogram histogram{};
  counting.AddTo(histogram);
  return histogram;
}

int RefinementLevel(const OtsuSplit& split, RefineMode mode) {
  return mode == RefineMode::kRejectBelowThreshold ? split.threshold
                                                   : WholeLevel(ReacceptLevel(split.separability, split.threshold));
}

void RefineRuns(ByteRows ratio, BytePlane& mark, std::span<const Run> runs, int level, RefineMode mode) {
  const bool reject = mode == RefineMode::kRejectBelowThreshold;
  for (const Run& run : runs)
    MarkRun(ratio[run.y], mark[run.y], run.first, run.last, level, !reject, reject ? kRejected : kReaccepted);
}

void FastRefineRegionsByLocalThreshold(ByteRows ratio, ChromaPlanes chroma, BytePlane& mark, std::uint8_t value,
                                       int minRegionSize, float minSeparability, RefineMode mode,
                                       const ColourPlanes& colour, int threads) {
  threads = ThreadCount(threads);
  RefineLabelledRegions(ratio, chroma, mark, LabelRuns(mark, value, minRegionSize, threads), minSeparability, mode,
                        colour, threads);
}

void RefineLabelledRegions(ByteRows ratio, ChromaPlanes chroma, BytePlane& mark, const LabelledRuns& regions,
                           float minSeparability, RefineMode mode, const ColourPlanes& colour, int threads) {
  threads = ThreadCount(threads);
  ForEachRegion(regions, threads, [&](int, int r) {
    const std::span<const Run> runs = regions.RunsOf(r);
    // At most 2^30 pixels in a picture held whole, and a stripe holds less.
    const OtsuSplit split = FastOtsu(HistogramOfRuns(ratio, runs), static_cast<std::int32_t>(regions.pixels[r]));
    if (!(split.separability > minSeparability)) return;

    if (!chroma.cb) {
      RefineRuns(ratio, mark, runs, RefinementLevel(split, mode), mode);
    } else if (mode == RefineMode::kRejectBelowThreshold) {
      for (std::size_t k = 0; k < runs.size(); ++k) {
        if (k + kAhead < runs.size()) {
          const Run& next = runs[k + kAhead];
          __builtin_prefetch(colour.red[next.y] + next.first);
          __builtin_prefetch(colour.green[next.y] + next.first);
          __builtin_prefetch(colour.blue[next.y] + next.first);
        }
        const Run& run = runs[k];
        const std::uint8_t* row = ratio[run.y];
        for (int x = run.first; x <= run.last; ++x) {
          if (row[x] >= split.threshold) continue;
          mark[run.y][x] = kRejected;
          const YCbCr restored = ChromaOfColour(colour, x, run.y);
          (*chroma.cb)[run.y][x] = restored.cb;
          (*chroma.cr)[run.y][x] = restored.cr;
        }
      }
    } else {
      const float level = ReacceptLevel(split.separability, split.threshold);
      for (const Run& run : runs) {
        const std::uint8_t* row = ratio[run.y];
        for (int x = run.first; x <= run.last; ++x) {
          if (row[x] < level) continue;
          mark[run.y][x] = kReaccepted;
          (*chroma.cb)[run.y][x] = kRefinedChroma.cb;
          (*chroma.cr)[run.y][x] = kRefinedChroma.cr;
        }
      }
    }
  });
}

}  // namespace sd
