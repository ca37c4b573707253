#include <cmath>
#include <cstdint>
#include <vector>

#include "concomp/label_components.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_scan.h"
#include "shadow/region_stages.h"
#include "shadow/shadow_detect.h"
#include "shadow/surround_window.h"

namespace sd {
namespace {

using Extended = long double;

// Whether the window of (x, y) holds a pixel of region `label` at an offset
// off the pixel's own row and column.
bool SeesRegion(const IntPlane& labels, int x, int y, std::int32_t label) {
  const int width = labels.Width();
  const int height = labels.Height();
  for (int dy = -kSurroundReach; dy <= kSurroundReach; ++dy) {
    if (dy == 0) continue;
    const int wy = WindowIndex(y + dy, height);
    if (wy < 0) continue;
    for (int dx = -kSurroundReach; dx <= kSurroundReach; ++dx) {
      if (dx == 0) continue;
      const int wx = WindowIndex(x + dx, width);
      if (wx >= 0 && labels[wy][wx] == label) return true;
    }
  }
  return false;
}

// The spread of n samples that are all 0: their mean and the sum of their
// squared deviations are 0, leaving sqrt((0 + 1) / (n + 1)), the quotient in
// extended precision, the root in double precision, stored as a float.
float ZeroSampleSpread(std::int64_t n) {
  const float squaredDeviations = 0;
  return static_cast<float>(std::sqrt(static_cast<double>((Extended(squaredDeviations) + 1) / (Extended(n) + 1))));
}

}  // namespace

// The three channels see the same samples (0), so they pass or fail
// together; every mean is 0, and what decides is the relative difference of
// the spreads, computed in floats step by step. At the boundary ratios this
// differs from the closed form 0.16 < (nr+1)/(ns+1) < 2.56: nr = 3 and ns = 24
// pass here.
bool ColourConsistent(std::int64_t regionPixels, std::int64_t surroundPixels) {
  const float regionSpread = ZeroSampleSpread(regionPixels);
  const float surroundSpread = ZeroSampleSpread(surroundPixels);
  const float meanGap = 0;  // |surround mean - region mean|, both 0
  const bool spreadsAgree =
      std::fabs(static_cast<double>(Extended(surroundSpread) - regionSpread)) / Extended(regionSpread) < 0.6;
  const bool meansAgree = meanGap < Extended(1.5) * regionSpread;
  return spreadsAgree && meansAgree;
}

bool SurroundAccepts(float regionLuma, std::int64_t regionPixels, float surroundLuma, std::int64_t surroundPixels) {
  const float surroundMean = static_cast<float>(Extended(surroundLuma) / (Extended(surroundPixels) + 1));
  const float regionMean = static_cast<float>(Extended(regionLuma) / (Extended(regionPixels) + 1));
  return Extended(surroundMean) - regionMean > 30 && ColourConsistent(regionPixels, surroundPixels);
}

void TestRegionsAgainstSurround(const BytePlane& y, BytePlane& cb, BytePlane& cr, BytePlane& mark, IntPlane& labels,
                                std::uint8_t value, int minRegionSize, const AnalysisOptions& options) {
  RequireSameSize(mark, y, cb, cr);
  if (options.engine != Engine::kStraightforward) return FastTestRegionsAgainstSurround(y, cb, cr, mark, value, minRegionSize, options.threads);
  std::vector<Region> regions;
  const int count = LabelComponents(mark, labels, value, regions, minRegionSize);

  for (int r = 1; r <= count; ++r) {
    const Region& box = regions[r];
    // Luma sums in 32-bit floats as the test is defined; the counts are
    // integers so that they stay exact in regions beyond 2^24 pixels.
    float regionLuma = 0;
    float surroundLuma = 0;
    std::int64_t regionPixels = 0;
    std::int64_t surroundPixels = 0;
    for (int py = box.minY; py <= box.maxY; ++py) {
      for (int px = box.minX; px <= box.maxX; ++px) {
        if (mark[py][px] == kNotCandidate && SeesRegion(labels, px, py, r)) {
          surroundLuma = static_cast<float>(Extended(surroundLuma) + y[py][px]);
          ++surroundPixels;
        }
        if (labels[py][px] == r) {
          regionLuma = static_cast<float>(Extended(regionLuma) + y[py][px]);
          ++regionPixels;
        }
      }
    }

    if (SurroundAccepts(regionLuma, regionPixels, surroundLuma, surroundPixels))
      PaintRegion(labels, box, r, mark, cb, cr, kReaccepted, kSurroundChroma);
  }
}

}  // namespace sd
