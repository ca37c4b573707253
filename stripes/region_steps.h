// The region stages of the detection on one stripe, and the joining of the
// pieces of regions that cross stripe borders. The stripes of a stage can
// be worked on in any order, in any process: a stripe's step needs only its
// own planes and what the previous stage decided for its pieces, and hands
// on the border pieces it found. The joins take the pieces stripe after
// stripe, top to bottom. StripeRegionStages chains them on one machine; the
// mosaic analysis spreads the steps over a cluster.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "concomp/labelled_runs.h"
#include "shadow/fast_region_stages.h"
#include "shadow/otsu.h"
#include "stripes/border_surround.h"
#include "stripes/region_join.h"
#include "stripes/stripe_planes.h"

namespace sd {

// A component of a stripe that touches a row next to another stripe: what
// the joining needs of it (picture rows).
struct BorderPiece {
  std::vector<Run> edgeRuns;  // its runs on the stripe's first and last rows
  std::int64_t pixels = 0;
  Region box{};
  Histogram histogram{};  // of its ratios, in the refinement stages
};
using BorderPieces = std::vector<BorderPiece>;

// The stages, each on one stripe loaded with the planes it names (see
// LoadStripe), changing its marks. `height` is the picture's. The values
// given per piece are in the order in which the previous stage returned its
// pieces; throws std::logic_error when the stripe's pieces differ from them.
//
// Candidate regions (marks, ratio): the pixels at or above the global
// `threshold` and their refinement by local thresholds.
BorderPieces CandidateStep(LoadedStripe& stripe, int height, int threshold, int threads);
// Rejected regions (marks, ratio): the candidates' pieces painted at their
// refinement levels (-1: none), then the rejected pixels' re-acceptance.
BorderPieces RejectedStep(LoadedStripe& stripe, int height, std::span<const int> candidateLevels, int threads);
// Surround and contact (marks, ratio, luma): the rejected pieces painted,
// then the tests of the rejected regions that lie whole in the stripe.
BorderPieces SurroundStep(LoadedStripe& stripe, int height, std::span<const int> rejectedLevels, int threads);
// The rows of the stripe (marks, luma), with the runs of the tested pieces
// under their joined regions, to the raster-order sums of `border`.
void FeedBorderRows(const LoadedStripe& stripe, int height, std::span<const int> regionOfPiece,
                    BorderSurround& border, int threads);
// The final marks (marks): the tested pieces whose region was accepted.
void PaintAcceptedPieces(LoadedStripe& stripe, int height, std::span<const std::uint8_t> acceptedOfPiece,
                         int threads);

// The pieces as bytes for another process, and back; LoadPieces throws
// std::runtime_error for bytes that are not pieces of a picture `width`
// pixels wide.
std::string SavePieces(const BorderPieces& pieces);
BorderPieces LoadPieces(std::string_view bytes, int width);

// The pieces of a refinement stage joined into regions, each region's level
// decided once it is complete.
class RefineJoin {
 public:
  explicit RefineJoin(RefineMode mode) : mode_(mode) {}
  // The pieces of the next stripe, of rows `rows` of a picture of `height`.
  void AddStripe(RowRange rows, int height, const BorderPieces& pieces);
  // After the last stripe: the level of each piece of stripe s.
  std::vector<int> LevelsOf(int s);

 private:
  RegionJoin join_{true};
  RefineMode mode_;
  std::vector<int> levels_;  // by region
};

// The pieces of the tested regions joined, for BorderSurround.
class TestedJoin {
 public:
  void AddStripe(RowRange rows, int height, const BorderPieces& pieces);
  // After the last stripe: the number of pieces (0: no region crosses a
  // border), the boxes BorderSurround needs (by piece id, its region's box),
  // and the region of each piece of stripe s.
  int PieceCount() const { return join_.RegionCount(); }
  std::vector<Region> Boxes();
  std::vector<int> RegionsOf(int s);

 private:
  RegionJoin join_{false};
};

// What each piece of stripe s gets from the per-region verdicts of
// BorderSurround.
std::vector<std::uint8_t> AcceptedPieces(std::span<const int> regionOfPiece, std::span<const std::uint8_t> verdicts);

}  // namespace sd
