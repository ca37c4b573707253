/*
 * Splits each labelled region by an Otsu threshold taken from its own ratio histogram, then
 * rejects its darker pixels or takes back its brighter ones. Each region is scanned twice, first
 * to count and then to rewrite. Membership comes from the label plane, so marks changed in one
 * region cannot alter the next.
 */
#include <vector>

#include "concomp/label_components.h"
#include "shadow/fast_region_stages.h"
#include "shadow/detection_constants.h"
#include "shadow/otsu.h"
#include "shadow/region_scan.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"

namespace sd {

void RefineRegionsByLocalThreshold(const BytePlane& ratio, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                   IntPlane& labels, std::uint8_t value, int minRegionSize, float minSeparability,
                                   RefineMode mode, const ColourPlanes& colour, const AnalysisOptions& options) {
  RequireSameSize(mark, ratio, cb, cr, colour.red, colour.green, colour.blue);
  // This path never touches labels, so callers cannot rely on its contents afterwards.
  if (options.engine != Engine::kStraightforward) {
    return FastRefineRegionsByLocalThreshold(ByteRows{ratio.Data(), ratio.Width()}, ChromaPlanes{&cb, &cr}, mark,
                                             value, minRegionSize, minSeparability, mode, colour, options.threads);
  }
  std::vector<Region> regions;
  const int count = LabelComponents(mark, labels, value, regions, minRegionSize);

  // Labels start at 1, and regions is indexed by label.
  for (int r = 1; r <= count; ++r) {
    const Region& box = regions[r];
    Histogram histogram{};
    std::int32_t pixels = 0;  // an integer: a float count stops at 2^24
    ForEachRegionPixel(labels, box, r, [&](int x, int y) {
      ++pixels;
      ++histogram[ratio[y][x]];
    });

    const int threshold = OtsuThreshold(histogram, pixels);
    const float separability = OtsuSeparability(histogram, pixels);
    // A region of a single ratio value has separability 0 and stops here, even when
    // minSeparability is 0.
    if (!(separability > minSeparability)) continue;

    if (mode == RefineMode::kRejectBelowThreshold) {
      ForEachRegionPixel(labels, box, r, [&](int x, int y) {
        // The threshold is the lower class's last level, so pixels equal to it keep their mark.
        if (ratio[y][x] >= threshold) return;
        const YCbCr chroma = ChromaOfColour(colour, x, y);
        mark[y][x] = kRejected;
        cb[y][x] = chroma.cb;
        cr[y][x] = chroma.cr;
      });
    } else {
      // Separability 0.5 with threshold 100 gives level 90; above 0.6 the level exceeds the
      // threshold.
      const float level = ReacceptLevel(separability, threshold);
      ForEachRegionPixel(labels, box, r, [&](int x, int y) {
        if (ratio[y][x] < level) return;
        mark[y][x] = kReaccepted;
        cb[y][x] = kRefinedChroma.cb;
        cr[y][x] = kRefinedChroma.cr;
      });
    }
  }
}

}  // namespace sd
