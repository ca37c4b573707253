// Bands of pixels without data, all alike: the empty canvas around the
// tiles of a mosaic. Every pass outside the region passes makes the same of
// each pixel whose reach holds only such pixels, so one small band of them,
// analysed once, gives the rows of every such band, and the findings its
// step would give (no pixel with data to count; the largest energy of a
// flat picture).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "analysis/band.h"
#include "analysis/findings.h"
#include "analysis/plan.h"
#include "core/analysis_options.h"
#include "core/plane.h"

namespace sd {

// The pixel of a band read from the source (its own rows of the picture,
// validity and near infrared: 3 bytes of colour, then the near infrared's
// byte), where every pixel of them has no data and all are the same; none
// where the band has validity and a pixel has data, or the pixels differ,
// or the band has no validity.
std::optional<std::uint32_t> AlikeEmptyPixel(const Band& band);

// The rows either side of a band beyond which no pass outside the region
// passes looks, through the planes the passes before it made: the halos of
// the plan's passes added up.
int EmptyReach(std::span<const Pass> plan);

// Whether the passes of `group` make rows that an EmptyBand can give: it
// holds no region pass and comes before the region passes of its plan.
bool EmptyRowsApply(std::span<const Pass> group);

// Whether a band's step in `group` may be replaced by the rows of an
// EmptyBand: the group's rows apply, and the bands within its reach (none
// for the first group, which reads the source; else twice EmptyReach either
// side) all hold the band's pixel. `pixels` holds each band's
// AlikeEmptyPixel.
bool TakesEmptyRows(std::span<const Pass> group, const BandLayout& layout,
                    std::span<const std::optional<std::uint32_t>> pixels, int band);

// A small band of one empty pixel, a picture of its own, that the groups of
// a plan run on in turn, each after its decisions are taken.
class EmptyBand {
 public:
  // `width` as the picture's, `nir` whether it has a near infrared; the
  // rows are 2 EmptyReach(plan) + 1.
  EmptyBand(std::span<const Pass> plan, int width, std::uint32_t pixel, bool nir);
  // Whether its rows are no more than `rows`, a band's: else a band is
  // better analysed as it is.
  static bool FitsIn(std::span<const Pass> plan, int rows) { return 2 * EmptyReach(plan) + 1 <= rows; }

  // Runs the passes of the group; the findings are its last step's.
  Findings Run(std::span<const Pass> group, const Decisions& decided, const AnalysisOptions& how);

  // Writes the rows of `band` (its own rows, of each plane the group writes
  // and the band has) as the group made them here.
  void Fill(std::span<const Pass> group, Band& band) const;
  // A row of a plane as the passes so far made it, as the plane keeps it
  // (PlaneRowBytes).
  std::vector<std::uint8_t> Row(PlaneName plane) const;

 private:
  int middle_;  // the row whose reach lies within the band
  Band band_;
  BytePlane picture_, validity_, nir_, mapped_, ratio_, luma_, marks_;
};

// The empty bands of one analysis in stripes: each stripe's pixel as the
// first group reads it, and the EmptyBand of the picture's canvas, the first
// alike empty pixel a stripe meets (stripes of another are analysed as any),
// made by that stripe. Its memory is at most that of a stripe of a third as
// many rows: it is made only where its rows are no more than a stripe's.
class EmptyStripes {
 public:
  EmptyStripes(std::span<const Pass> plan, const BandLayout& layout, bool nir);

  // The first group: stripe s's rows as read (stripes may read at once).
  void Read(int s, const Band& band);
  // Before every later group: the canvas's band runs its passes, if made.
  void Begin(std::span<const Pass> group, const Decisions& decided, const AnalysisOptions& how);
  // Where stripe s takes empty rows in the group: its rows of the planes the
  // group writes filled in, and the findings of its step.
  std::optional<Findings> Fill(std::span<const Pass> group, int s, Band& band, const Decisions& decided,
                               const AnalysisOptions& how);

 private:
  std::span<const Pass> plan_;
  const BandLayout& layout_;
  bool nir_;
  std::vector<std::optional<std::uint32_t>> pixels_;  // by stripe
  std::mutex making_;                                 // of the canvas's band, by the first group
  std::optional<std::uint32_t> canvas_;
  std::unique_ptr<EmptyBand> band_;
  Findings found_;  // the band's findings of the group at work
};

}  // namespace sd
