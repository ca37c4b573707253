// The passes that make the ratio image: the ratios counted and their 95 %
// point, the mapping, the largest edge energy and the smoothing.
#include <algorithm>
#include <memory>
#include <vector>

#include "analysis/counting_reducer.h"
#include "analysis/passes.h"
#include "core/parallel_rows.h"
#include "ratio/colour_ratio.h"
#include "ratio/fast_colour.h"
#include "ratio/fast_smooth.h"
#include "ratio/structure_tensor.h"
#include "shadow/ycbcr_rows.h"

namespace sd::passes {
namespace {

constexpr int kRowChunk = 64;

PictureRows PictureOf(const Band& band) { return {band.picture, band.palette, band.width}; }

// Pointers to the rows of a view by picture row, null outside it.
template <typename Pointer>
std::vector<Pointer> ByPictureRow(const RowsView& view, int height) {
  std::vector<Pointer> rows(height, nullptr);
  for (int y = view.first; y < view.last; ++y) rows[y] = view.Row(y);
  return rows;
}

}  // namespace

Findings CountBandRatios(Band& band, const Decisions&, const BandDecisions&, const AnalysisOptions& how) {
  Findings found;
  ColourRows colour;
  if (band.colourOut)
    colour = {ViewOf(band.colourOut->red), ViewOf(band.colourOut->green), ViewOf(band.colourOut->blue)};
  CountHueRatios(PictureOf(band), band.rows, band.mapped, band.colourOut ? &colour : nullptr, found.histogram, how);
  found.validPixels = LeaveOutPixelsWithoutData(PictureOf(band), band.rows, band.validity, found.histogram);
  return found;
}

// The ratio histograms summed, and their 95 % point.
std::unique_ptr<Reducer> ChooseMappingThreshold(const BandLayout&, int) {
  return ReducingCounts([](const CountedPixels& counted, Decisions& decided) {
    decided.validPixels = counted.validPixels;
    decided.mappingThreshold = RatioThreshold(counted.histogram, counted.validPixels);
  });
}

Findings MapBandRatios(Band& band, const Decisions& decided, const BandDecisions&, const AnalysisOptions& how) {
  MapHueRatios(PictureOf(band), band.rows, MappingLevels(decided.mappingThreshold, how.engine), band.mapped, how);
  ForEachRowChunk(band.rows.Count(), ThreadCount(how.threads), kRowChunk, [&](int, int from, int to) {
    for (int y = band.rows.first + from; y < band.rows.first + to; ++y) {
      MirrorRowEnds(band.mapped[y], band.width);
      if (!band.luma.Empty()) LumaRow(band.picture[y], band.width, band.luma[y], how.engine);
    }
  });
  return {};
}

Findings FindLargestEnergy(Band& band, const Decisions&, const BandDecisions& own, const AnalysisOptions& how) {
  const std::vector<const std::uint8_t*> mapped = ByPictureRow<const std::uint8_t*>(band.mapped, band.height);
  // Only a floor above 0 is taken: of equal zeros the first band's sign is kept.
  const float start = own.energyFloor > 0 ? own.energyFloor : kNoEnergyYet;
  Findings found;
  found.largestEnergy = LargestEdgeEnergy(mapped.data(), band.height, band.width, band.rows, start, how);
  return found;
}

// The largest of the bands' energies: of equal ones the first, as the scan
// of the whole picture keeps the first (a zero's sign is kept).
std::unique_ptr<Reducer> ChooseEnergyScale(const BandLayout&, int) {
  class Scale final : public Reducer {
   public:
    void Add(int, Findings found) override { largest_ = std::max(largest_, found.largestEnergy); }
    void Decide(Decisions& decided) override { decided.energyScale = EnergyScale(largest_); }

   private:
    float largest_ = kNoEnergyYet;
  };
  return std::make_unique<Scale>();
}

Findings SmoothBandRatios(Band& band, const Decisions& decided, const BandDecisions&, const AnalysisOptions& how) {
  const std::vector<const std::uint8_t*> mapped = ByPictureRow<const std::uint8_t*>(band.mapped, band.height);
  const std::vector<std::uint8_t*> ratio = ByPictureRow<std::uint8_t*>(band.ratio, band.height);
  SmoothRatios(mapped.data(), band.height, band.width, band.rows, decided.energyScale, how, ratio.data());
  return {};
}

}  // namespace sd::passes
