#include "concomp/labelled_runs.h"
#include "shadow/fast_region_stages.h"
#include "shadow/histogram_counting.h"
#include "shadow/otsu.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// How many runs ahead the planes are asked for: the runs of a region lie in
// rows far apart in memory, and a run is often shorter than a cache line.
// (Rejecting candidates on one thread: 3.7 -> 3.1 ms/MP.)
constexpr std::size_t kAhead = 4;

}  // namespace

// Each region reads only the ratio and colour planes, which no stage writes,
// and writes only its own pixels, so the regions need no second phase.
// Visiting the runs instead of the boxes, labelling by runs and two threads:
// 19.8 -> 2.0 ms/MP for the candidates, 10.9 -> 1.0 for the rejected pixels
// (12-megapixel photograph, labelling included).
void FastRefineRegionsByLocalThreshold(ByteRows ratio, ChromaPlanes chroma, BytePlane& mark, std::uint8_t value,
                                       int minRegionSize, float minSeparability, RefineMode mode,
                                       const ColourPlanes& colour, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);

  ForEachItem(regions.Count(), threads, [&](int, int r) {
    const std::span<const Run> runs = regions.RunsOf(r);
    InterleavedHistogram counting;
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (k + kAhead < runs.size()) __builtin_prefetch(ratio[runs[k + kAhead].y] + runs[k + kAhead].first);
      counting.Add(ratio[runs[k].y] + runs[k].first, runs[k].last - runs[k].first + 1);
    }
    Histogram histogram{};
    counting.AddTo(histogram);
    // At most 2^30 pixels in a picture, so the count fits.
    const OtsuSplit split = FastOtsu(histogram, static_cast<std::int32_t>(regions.pixels[r]));
    if (!(split.separability > minSeparability)) return;

    if (mode == RefineMode::kRejectBelowThreshold) {
      for (std::size_t k = 0; k < runs.size(); ++k) {
        if (chroma.cb && k + kAhead < runs.size()) {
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
          if (!chroma.cb) continue;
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
          if (!chroma.cb) continue;
          (*chroma.cb)[run.y][x] = 100;
          (*chroma.cr)[run.y][x] = 100;
        }
      }
    }
  });
}

}  // namespace sd
