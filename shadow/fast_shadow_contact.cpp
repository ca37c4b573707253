#include "concomp/labelled_runs.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// The rim counts of one region from the mark plane alone: a neighbour of a
// region pixel lies outside the region exactly when its mark is not `value`
// (a neighbour of that mark would have been grown into the region), so no
// label plane is needed. (The stage: 11.0 -> 3.2 ms/MP on a 12-megapixel
// photograph.)
bool TouchesShadowEnough(const BytePlane& mark, std::span<const Run> runs, std::uint8_t value) {
  const int width = mark.Width();
  const int height = mark.Height();
  std::int64_t boundary = 0;
  std::int64_t contact = 0;
  for (const Run& run : runs) {
    const int top = run.y > 0 ? run.y - 1 : run.y;
    const int bottom = run.y + 1 < height ? run.y + 1 : run.y;
    for (int x = run.first; x <= run.last; ++x) {
      const int left = x > 0 ? x - 1 : x;
      const int right = x + 1 < width ? x + 1 : x;
      bool outside = false;
      bool touchesShadow = false;
      for (int ny = top; ny <= bottom; ++ny) {
        const std::uint8_t* row = mark[ny];
        for (int nx = left; nx <= right; ++nx) {
          if (row[nx] == value) continue;
          outside = true;
          if (row[nx] == kCandidate || row[nx] == kReaccepted) touchesShadow = true;
        }
      }
      boundary += outside;
      contact += touchesShadow;
    }
  }
  return MostlyTouchesShadow(contact, boundary);
}

}  // namespace

void FastTestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, std::uint8_t value,
                                     int minRegionSize, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);
  std::vector<std::uint8_t> accepted(regions.Count() + 1, 0);
  ForEachRegion(regions.Count(), threads,
                [&](int, int r) { accepted[r] = TouchesShadowEnough(mark, regions.RunsOf(r), value); });
  PaintAccepted(regions, accepted, threads, mark, cb, cr, kReaccepted, 255, 255);
}

}  // namespace sd
