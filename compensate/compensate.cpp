#include "compensate/compensate.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "compensate/linear_correction.h"
#include "compensate/nearest_target.h"
#include "concomp/labelled_runs.h"
#include "picture/error.h"
#include "ratio/analysis_options.h"
#include "ratio/parallel_rows.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

constexpr std::uint8_t kDetailShadow = 255;
constexpr std::uint8_t kDetailRing = 128;
constexpr std::uint8_t kDetailBackground = 0;

bool IsShadow(std::uint8_t mark) { return mark == kCandidate || mark == kReaccepted; }
bool IsLit(std::uint8_t mark) { return mark == kNotCandidate || mark == kRejected; }

void RequireCompensableInputs(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  if (original.Empty()) throw Error("Shadow Compensate needs a loaded picture.");
  if (original.Format() != PixelFormat::Bgr24) throw Error("Shadow Compensate needs a colour picture.");
  if (marks.Width() != original.Width() || marks.Height() != original.Height()) {
    throw Error("Shadow Compensate needs the shadows of this picture: run Shadow Detect first.");
  }
  CheckCompensationOptions(options);
}

// The statistics gathered for one region.
struct RegionSums {
  ChannelSums interior;  // its pixels that are corrected in full
  ChannelSums whole;     // all its pixels
  ChannelSums ring;      // its measured ring
};

struct Classes {
  BytePlane shadow;  // 1 at shadow pixels
  BytePlane lit;     // 1 at lit pixels
};

Classes ClassifyPixels(const BytePlane& marks, int threads) {
  Classes classes{BytePlane::Unfilled(marks.Width(), marks.Height()),
                  BytePlane::Unfilled(marks.Width(), marks.Height())};
  ForEachRowBand(marks.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      for (int x = 0; x < marks.Width(); ++x) {
        classes.shadow[y][x] = IsShadow(marks[y][x]);
        classes.lit[y][x] = IsLit(marks[y][x]);
      }
    }
  });
  return classes;
}

// Everything one pass over the picture needs to know about a pixel's place.
struct Geometry {
  const Classes& classes;
  const IntPlane& labels;
  const NearestTargets& nearestShadow;
  const NearestTargets* nearestLit;  // null without a transition
  int transition;
  int ringFirst;  // distances of the measured ring
  int ringLast;

  // True for a shadow pixel within the transition of a lit pixel.
  bool InsideTransition(int x, int y) const {
    return nearestLit && nearestLit->distance[y][x] <= transition;
  }
  // True for a lit pixel within the transition of a shadow pixel.
  bool OutsideTransition(int x, int y) const { return nearestShadow.distance[y][x] <= transition; }
  // The region of the shadow pixel nearest to (x, y), within the search's cap.
  std::int32_t NearestRegion(int x, int y) const {
    return labels[y + nearestShadow.dy[y][x]][x + nearestShadow.dx[y][x]];
  }
};

struct PictureSums {
  std::vector<RegionSums> regions;  // indexed by label
  ChannelSums lit;                  // every lit pixel
};

PictureSums Measure(const Bitmap& original, const Geometry& geometry, int regionCount, int threads) {
  const int width = original.Width();
  const int height = original.Height();
  const int bands = std::max(1, std::min(threads, height));
  std::vector<PictureSums> perBand(bands, PictureSums{std::vector<RegionSums>(regionCount + 1), {}});
  ForEachRowBand(height, bands, [&](int band, int first, int last) {
    PictureSums& sums = perBand[band];
    for (int y = first; y < last; ++y) {
      const std::uint8_t* bgr = original.Row(y);
      for (int x = 0; x < width; ++x, bgr += 3) {
        if (geometry.classes.shadow[y][x]) {
          RegionSums& region = sums.regions[geometry.labels[y][x]];
          region.whole.Add(bgr);
          if (!geometry.InsideTransition(x, y)) region.interior.Add(bgr);
        } else if (geometry.classes.lit[y][x]) {
          sums.lit.Add(bgr);
          const int d = geometry.nearestShadow.distance[y][x];
          if (d >= geometry.ringFirst && d <= geometry.ringLast) {
            sums.regions[geometry.NearestRegion(x, y)].ring.Add(bgr);
          }
        }
      }
    }
  });
  // Whole-number sums: the same totals whatever the bands.
  PictureSums total = std::move(perBand[0]);
  for (int band = 1; band < bands; ++band) {
    total.lit.Add(perBand[band].lit);
    for (int r = 1; r <= regionCount; ++r) {
      total.regions[r].interior.Add(perBand[band].regions[r].interior);
      total.regions[r].whole.Add(perBand[band].regions[r].whole);
      total.regions[r].ring.Add(perBand[band].regions[r].ring);
    }
  }
  return total;
}

// The lit pixels of `box` widened by `margin` on every side, within the picture.
ChannelSums LitPixelsAround(const Bitmap& original, const BytePlane& lit, const Region& box, int margin) {
  ChannelSums sums;
  const int x0 = std::max(0, box.minX - margin), x1 = std::min(original.Width() - 1, box.maxX + margin);
  const int y0 = std::max(0, box.minY - margin), y1 = std::min(original.Height() - 1, box.maxY + margin);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (lit[y][x]) sums.Add(original.Row(y) + 3 * x);
    }
  }
  return sums;
}

// A region's correction, with the brightness (the sum of the three channel
// means) of its shadow and of its surround, between which the transition
// places a pixel.
struct RegionCorrection {
  LinearCorrection map;
  double darkLevel = 0;
  double litLevel = 0;

  // How far `bgr` is into the shadow, from its brightness: 0 at the
  // surround's level or above, 1 at the shadow's level or below; `unordered`
  // when the shadow is not darker than its surround.
  double ShadowFraction(const std::uint8_t* bgr, double unordered) const {
    if (litLevel <= darkLevel) return unordered;
    const double brightness = bgr[0] + bgr[1] + bgr[2];
    return std::clamp((litLevel - brightness) / (litLevel - darkLevel), 0.0, 1.0);
  }
};

double Brightness(const ChannelSums& sums) {
  return static_cast<double>(sums.sum[0] + sums.sum[1] + sums.sum[2]) / static_cast<double>(sums.count);
}

std::vector<RegionCorrection> RegionCorrections(const Bitmap& original, const BytePlane& lit,
                                                const LabelledRuns& regions, const PictureSums& sums,
                                                const CompensationOptions& options) {
  std::vector<RegionCorrection> corrections(regions.Count() + 1);
  for (int r = 1; r <= regions.Count(); ++r) {
    const RegionSums& region = sums.regions[r];
    ChannelSums surround = region.ring;
    if (surround.count < options.minRingPixels) {
      surround = LitPixelsAround(original, lit, regions.boxes[r], options.farRingWidth);
      if (surround.count < options.minRingPixels) surround = sums.lit;
    }
    if (surround.count == 0) continue;  // nothing lit to match: the region stays as it is
    const ChannelSums& shadow = region.interior.count > 0 ? region.interior : region.whole;
    corrections[r] = {MatchMeanAndSpread(shadow, surround, options.maxGain), Brightness(shadow), Brightness(surround)};
  }
  return corrections;
}

void Correct(const std::uint8_t* in, const LinearCorrection& correction, double weight, std::uint8_t* out) {
  for (int c = 0; c < 3; ++c) {
    const double corrected = correction.gain[c] * in[c] + correction.offset[c];
    const double value = std::clamp(in[c] + weight * (corrected - in[c]), 0.0, 255.0);
    out[c] = static_cast<std::uint8_t>(value + 0.5);
  }
}

bool OnRegionEdge(const BytePlane& shadow, int x, int y) {
  return (x > 0 && !shadow[y][x - 1]) || (x + 1 < shadow.Width() && !shadow[y][x + 1]) ||
         (y > 0 && !shadow[y - 1][x]) || (y + 1 < shadow.Height() && !shadow[y + 1][x]);
}

void Paint(const Bitmap& original, const Geometry& geometry, const std::vector<RegionCorrection>& corrections,
           int ringReach, int threads, CompensationResult& result) {
  const int width = original.Width();
  ForEachRowBand(original.Height(), threads, [&](int, int first, int last) {
    for (int y = first; y < last; ++y) {
      const std::uint8_t* in = original.Row(y);
      std::uint8_t* out = result.compensated.Row(y);
      std::uint8_t* edges = result.edges.Row(y);
      std::uint8_t* detail = result.detail.Row(y);
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* bgr = in + 3 * x;
        std::uint8_t* corrected = out + 3 * x;
        std::copy_n(bgr, 3, corrected);
        edges[x] = 255;
        detail[x] = kDetailBackground;
        if (geometry.classes.shadow[y][x]) {
          const RegionCorrection& region = corrections[geometry.labels[y][x]];
          const double weight = geometry.InsideTransition(x, y) ? region.ShadowFraction(bgr, 1.0) : 1.0;
          Correct(bgr, region.map, weight, corrected);
          if (OnRegionEdge(geometry.classes.shadow, x, y)) edges[x] = 0;
          detail[x] = kDetailShadow;
        } else if (geometry.classes.lit[y][x]) {
          if (geometry.nearestShadow.distance[y][x] <= ringReach) detail[x] = kDetailRing;
          if (geometry.OutsideTransition(x, y)) {
            const RegionCorrection& region = corrections[geometry.NearestRegion(x, y)];
            Correct(bgr, region.map, region.ShadowFraction(bgr, 0.0), corrected);
          }
        }
      }
    }
  });
}

}  // namespace

CompensationResult Compensate(const Bitmap& original, const BytePlane& marks, const CompensationOptions& options) {
  RequireCompensableInputs(original, marks, options);
  const int threads = ThreadCount(options.threads);
  const int width = original.Width();
  const int height = original.Height();

  const Classes classes = ClassifyPixels(marks, threads);
  const LabelledRuns regions = LabelRuns(classes.shadow, 1, 1, threads);
  IntPlane labels = IntPlane::Unfilled(width, height);  // read at shadow pixels only
  for (int r = 1; r <= regions.Count(); ++r) {
    for (const Run& run : regions.RunsOf(r)) std::fill(labels[run.y] + run.first, labels[run.y] + run.last + 1, r);
  }

  const int ringReach = options.ringGap + options.ringWidth;
  const int outsideCap = std::max(ringReach, options.transition);
  const NearestTargets nearestShadow = FindNearestTargets(classes.shadow, outsideCap, threads);
  NearestTargets nearestLit;
  if (options.transition > 0) nearestLit = FindNearestTargets(classes.lit, options.transition, threads);
  const Geometry geometry{classes,
                          labels,
                          nearestShadow,
                          options.transition > 0 ? &nearestLit : nullptr,
                          options.transition,
                          options.ringGap + 1,
                          ringReach};

  const PictureSums sums = Measure(original, geometry, regions.Count(), threads);
  const std::vector<RegionCorrection> corrections = RegionCorrections(original, classes.lit, regions, sums, options);

  CompensationResult result{Bitmap::Unfilled(width, height, PixelFormat::Bgr24),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8),
                            Bitmap::Unfilled(width, height, PixelFormat::Indexed8)};
  Paint(original, geometry, corrections, ringReach, threads, result);
  return result;
}

}  // namespace sd
