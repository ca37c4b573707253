#include "compensate/region_correction.h"

#include "compensate/pixel_runs.h"

namespace sd {
namespace {

// The lit pixels of `box` widened by `margin` on every side, within the
// picture (the whole picture for a margin that reaches its borders).
ChannelSums LitPixelsAround(const Bitmap& original, const BytePlane& marks, const Region& box, int margin,
                            bool kernels) {
  const int x0 = std::max(0, box.minX - margin), x1 = std::min(original.Width() - 1, box.maxX + margin);
  const int y0 = std::max(0, box.minY - margin), y1 = std::min(original.Height() - 1, box.maxY + margin);
  ChannelSums sums;
  for (int y = y0; y <= y1; ++y) sums.Add(SumOfLitPixels(original.Row(y), marks.Row(y), x0, x1 - x0 + 1, kernels));
  return sums;
}

double Brightness(const ChannelSums& sums) {
  return static_cast<double>(sums.sum[0] + sums.sum[1] + sums.sum[2]) / static_cast<double>(sums.count);
}

}  // namespace

std::vector<RegionCorrection> RegionCorrections(const Bitmap& original, const BytePlane& marks,
                                                const LabelledRuns& regions, const RegionSums& sums,
                                                const CompensationOptions& options, int threads) {
  const int count = regions.Count();
  const bool kernels = UsesPixelKernels(options.engine);
  // The surround of every region: its ring, or failing that its widened box;
  // those that fail both are left empty and marked. Short ranges of regions
  // taken in turn: the regions that need their box lie together, as their
  // numbers follow the rows.
  std::vector<ChannelSums> surrounds(count + 1);
  std::vector<std::uint8_t> needsEveryLitPixel(count + 1, 0);
  ForEachRowChunk(count, threads, 64, [&](int, int first, int last) {
    for (int r = first + 1; r <= last; ++r) {
      surrounds[r] = sums.ring[r];
      if (surrounds[r].count >= options.minRingPixels) continue;
      surrounds[r] = LitPixelsAround(original, marks, regions.boxes[r], options.farRingWidth, kernels);
      needsEveryLitPixel[r] = surrounds[r].count < options.minRingPixels;
    }
  });
  ChannelSums everyLitPixel;
  if (std::find(needsEveryLitPixel.begin(), needsEveryLitPixel.end(), 1) != needsEveryLitPixel.end()) {
    everyLitPixel =
        LitPixelsAround(original, marks, Region{0, 0, original.Width() - 1, original.Height() - 1}, 0, kernels);
  }

  std::vector<RegionCorrection> corrections(count + 1);
  ForEachRowChunk(count, threads, 256, [&](int, int first, int last) {
    for (int r = first + 1; r <= last; ++r) {
      const ChannelSums& surround = needsEveryLitPixel[r] ? everyLitPixel : surrounds[r];
      if (surround.count == 0) continue;  // nothing lit to match: the region stays as it is
      ChannelSums shadow = sums.interior[r];
      if (shadow.count == 0) {  // all of it within the transition: measured whole
        for (const Run& run : regions.RunsOf(r)) {
          for (int x = run.first; x <= run.last; ++x) shadow.Add(original.Row(run.y) + 3 * x);
        }
      }
      corrections[r] = {MatchMeanAndSpread(shadow, surround, options.maxGain), Brightness(shadow),
                        Brightness(surround)};
    }
  });
  return corrections;
}

}  // namespace sd
