// The passes of the robust detection: the pixels with data counted as the
// picture is read, then each band marked from its windows (which read the
// picture's rows beyond the band), then the final marks of every method.
#include <cstdint>

#include "analysis/counting_reducer.h"
#include "analysis/passes.h"
#include "shadow/robust_shadow.h"

namespace sd::passes {

Findings CountPixelsWithData(Band& band, const Decisions&, const BandDecisions&, const AnalysisOptions&) {
  Findings found;
  found.validPixels = std::int64_t{band.rows.Count()} * band.width;
  if (band.validity.Empty()) return found;
  for (int y = band.rows.first; y < band.rows.last; ++y) {
    const std::uint8_t* valid = band.validity[y];
    for (int x = 0; x < band.width; ++x) found.validPixels -= valid[x] == 0;
  }
  return found;
}

std::unique_ptr<Reducer> SumPixelsWithData(const BandLayout&, int) {
  return ReducingCounts([](const CountedPixels& counted, Decisions& decided) { decided.validPixels = counted.validPixels; });
}

Findings MarkRobustBand(Band& band, const Decisions&, const BandDecisions&, const AnalysisOptions& how) {
  MarkRobustShadows(band.picture, band.validity, band.nir, band.width, band.height, band.rows, band.OwnMarks(),
                    band.ratio, LitRadiusFor(how.pixelMetres), ThreadCount(how.threads));
  return {};
}

}  // namespace sd::passes
