#include <vector>

#include "concomp/label_components.h"
#include "shadow/otsu.h"
#include "shadow/region_scan.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "shadow/ycbcr.h"

namespace sd {
namespace {

// A colour-plane sample as the 0..255 level it holds. The planes hold whole
// numbers; anything else is truncated and limited rather than left undefined.
int ColourLevel(float sample) {
  if (!(sample > 0)) return 0;
  if (sample >= 255) return 255;
  return static_cast<int>(sample);
}

}  // namespace

void RefineRegionsByLocalThreshold(const BytePlane& ratio, BytePlane& cb, BytePlane& cr, BytePlane& mark,
                                   IntPlane& labels, std::uint8_t value, int minRegionSize, float minSeparability,
                                   RefineMode mode, const ColourPlanes& colour, const AnalysisOptions& options) {
  RequireSameSize(mark, ratio, cb, cr, colour.red, colour.green, colour.blue);
  std::vector<Region> regions;
  const int count = LabelComponents(mark, labels, value, regions, minRegionSize);

  for (int r = 1; r <= count; ++r) {
    const Region& box = regions[r];
    Histogram histogram{};
    std::int32_t pixels = 0;  // an integer: a float count stops at 2^24
    ForEachRegionPixel(labels, box, r, [&](int x, int y) {
      ++pixels;
      ++histogram[ratio[y][x]];
    });

    int threshold;
    float separability;
    if (options.reference) {
      threshold = OtsuThreshold(histogram, pixels);
      separability = OtsuSeparability(histogram, pixels);
    } else {
      const OtsuSplit split = FastOtsu(histogram, pixels);
      threshold = split.threshold;
      separability = split.separability;
    }
    if (!(separability > minSeparability)) continue;

    if (mode == RefineMode::kRejectBelowThreshold) {
      ForEachRegionPixel(labels, box, r, [&](int x, int y) {
        if (ratio[y][x] >= threshold) return;
        // The chroma the conversion pass gave this pixel before it became a
        // candidate: the same exact conversion, from the same colour.
        const YCbCr chroma =
            ToYCbCr(ColourLevel(colour.red[y][x]), ColourLevel(colour.green[y][x]), ColourLevel(colour.blue[y][x]));
        mark[y][x] = kRejected;
        cb[y][x] = chroma.cb;
        cr[y][x] = chroma.cr;
      });
    } else {
      const float level = static_cast<float>((static_cast<long double>(separability) + 0.4) * threshold);
      ForEachRegionPixel(labels, box, r, [&](int x, int y) {
        if (ratio[y][x] < level) return;
        mark[y][x] = kReaccepted;
        cb[y][x] = 100;
        cr[y][x] = 100;
      });
    }
  }
}

}  // namespace sd
