#include <algorithm>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// What one column of a run's 3-row neighbourhood holds: bit 0 a pixel
// outside the region, bit 1 such a pixel marked as shadow.
constexpr unsigned kOutside = 1;
constexpr unsigned kShadow = 2;

unsigned Classify(std::uint8_t code, std::uint8_t value) {
  if (code == value) return 0;
  return kOutside | ((code == kCandidate || code == kReaccepted) ? kShadow : 0);
}

// The rim counts of one region from the mark plane alone: a neighbour of a
// region pixel lies outside the region exactly when its mark is not `value`
// (a neighbour of that mark would have been grown into the region), so no
// label plane is needed. Each column next to or under a run is classified
// once, and each pixel of the run ORs its three columns. (The stage with its
// labelling on a 12-megapixel photograph, two threads: 10.1 -> 1.3 ms/MP.)
bool TouchesShadowEnough(const BytePlane& mark, std::span<const Run> runs, std::uint8_t value,
                         std::vector<unsigned>& columns) {
  const int width = mark.Width();
  const int height = mark.Height();
  std::int64_t boundary = 0;
  std::int64_t contact = 0;
  for (const Run& run : runs) {
    const int top = run.y > 0 ? run.y - 1 : run.y;
    const int bottom = run.y + 1 < height ? run.y + 1 : run.y;
    // columns[i] describes column run.first - 1 + i; columns beyond the
    // border hold nothing.
    const int first = run.first - 1;
    const int last = run.last + 1;
    columns.assign(static_cast<std::size_t>(last - first + 1), 0);
    for (int x = std::max(first, 0); x <= std::min(last, width - 1); ++x) {
      unsigned kinds = 0;
      for (int ny = top; ny <= bottom; ++ny) kinds |= Classify(mark[ny][x], value);
      columns[x - first] = kinds;
    }
    for (int i = 1; i + 1 < static_cast<int>(columns.size()); ++i) {
      const unsigned kinds = columns[i - 1] | columns[i] | columns[i + 1];
      boundary += kinds & kOutside;
      contact += (kinds & kShadow) != 0;
    }
  }
  return MostlyTouchesShadow(contact, boundary);
}

}  // namespace

std::vector<std::uint8_t> ContactVerdicts(const LabelledRuns& regions, const BytePlane& mark, std::uint8_t value,
                                          const std::vector<std::uint8_t>* skip, int threads) {
  std::vector<std::uint8_t> accepted(regions.Count() + 1, 0);
  std::vector<std::vector<unsigned>> columns(threads);
  ForEachItem(regions.Count(), threads, [&](int worker, int r) {
    if (!skip || !(*skip)[r]) accepted[r] = TouchesShadowEnough(mark, regions.RunsOf(r), value, columns[worker]);
  });
  return accepted;
}

void FastTestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, std::uint8_t value,
                                     int minRegionSize, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);
  PaintAccepted(regions, ContactVerdicts(regions, mark, value, nullptr, threads), threads, mark,
                ChromaPlanes{&cb, &cr}, kReaccepted, 255, 255);
}

}  // namespace sd
