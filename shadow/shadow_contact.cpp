#include <cstdint>
#include <vector>

#include "concomp/label_components.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_scan.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

struct RimCounts {
  std::int64_t boundary = 0;  // pixels with a neighbour outside the region
  std::int64_t contact = 0;   // of those, pixels with such a neighbour marked as shadow
};

// Looks at the 8 neighbours of (x, y) inside the plane (positions beyond the
// border are absent, not reflected, and so are invalid pixels, which lie
// outside the picture's data) and adds the pixel once to each count it
// qualifies for.
void CountRimPixel(const BytePlane& mark, const IntPlane& labels, int x, int y, std::int32_t label, RimCounts& rim) {
  bool outside = false;
  bool touchesShadow = false;
  for (int ny = y - 1; ny <= y + 1; ++ny) {
    if (ny < 0 || ny >= labels.Height()) continue;
    for (int nx = x - 1; nx <= x + 1; ++nx) {
      if (nx < 0 || nx >= labels.Width() || labels[ny][nx] == label || mark[ny][nx] == kInvalid) continue;
      outside = true;
      if (mark[ny][nx] == kCandidate || mark[ny][nx] == kReaccepted) touchesShadow = true;
    }
  }
  rim.boundary += outside;
  rim.contact += touchesShadow;
}

}  // namespace

void TestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, IntPlane& labels, std::uint8_t value,
                                 int minRegionSize, const AnalysisOptions& options) {
  RequireSameSize(mark, cb, cr);
  if (options.engine != Engine::kStraightforward) return FastTestRegionsForShadowContact(cb, cr, mark, value, minRegionSize, options.threads);
  std::vector<Region> regions;
  const int count = LabelComponents(mark, labels, value, regions, minRegionSize);

  for (int r = 1; r <= count; ++r) {
    const Region& box = regions[r];
    RimCounts rim;
    ForEachRegionPixel(labels, box, r, [&](int x, int y) { CountRimPixel(mark, labels, x, y, r, rim); });

    if (MostlyTouchesShadow(rim.contact, rim.boundary)) PaintRegion(labels, box, r, mark, cb, cr, kReaccepted, kContactChroma);
  }
}

}  // namespace sd
