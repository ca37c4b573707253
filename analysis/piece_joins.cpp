/*
 * Feeds the border pieces of each band into a RegionJoin, then translates what was found for whole
 * regions back to the pieces of a band. Bands must be added in order from the top, and the lookups
 * by band are valid only after the last one, since a later band can still merge regions.
 */
#include "analysis/piece_joins.h"

#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"

namespace sd {
namespace {

// The level a refinement stage paints a whole region's pixels at, -1 for
// none (too small, or its classes not separable enough).
int RefinementOf(const RegionJoin& join, int region, RefineMode mode) {
  const std::int64_t pixels = join.Pixels(region);
  if (pixels < kMinRefineRegionSize) return -1;
  const OtsuSplit split = FastOtsu(join.HistogramOf(region), pixels);
  // Written as a negated comparison so that a NaN separability also yields -1.
  if (!(split.separability > kMinSeparability)) return -1;
  return RefinementLevel(split, mode);
}

void AddPieces(RegionJoin& join, RowRange rows, int height, const BorderPieces& pieces) {
  join.BeginBand(rows.first, rows.last, height);
  for (const BorderPiece& piece : pieces) join.Add(piece.edgeRuns, piece.pixels, piece.box, &piece.histogram);
}

}  // namespace

void RefineJoin::AddBand(RowRange rows, int height, const BorderPieces& pieces) {
  AddPieces(join_, rows, height, pieces);
  join_.EndBand([&](int region) {
    // Region numbers index this vector, so it grows with the join; regions not yet decided hold
    // -1.
    levels_.resize(join_.RegionCount(), -1);
    levels_[region] = RefinementOf(join_, region, mode_);
  });
}

std::vector<int> RefineJoin::LevelsOf(int b) {
  std::vector<int> levels;
  for (int id : join_.PiecesOf(b)) levels.push_back(levels_[join_.RegionOf(id)]);
  return levels;
}

void TestedJoin::AddBand(RowRange rows, int height, const BorderPieces& pieces) {
  AddPieces(join_, rows, height, pieces);
  join_.EndBand([](int) {});
}

std::vector<Region> TestedJoin::Boxes() {
  std::vector<Region> boxes(join_.RegionCount());
  // Pieces of one region all get the same box, that of the whole region.
  for (int id = 0; id < join_.RegionCount(); ++id) boxes[id] = join_.Box(join_.RegionOf(id));
  return boxes;
}

std::vector<int> TestedJoin::RegionsOf(int b) {
  std::vector<int> regions;
  for (int id : join_.PiecesOf(b)) regions.push_back(join_.RegionOf(id));
  return regions;
}

// The verdicts are indexed by region number, so they must cover every number in `regionOfPiece`;
// the result keeps the order of the pieces.
std::vector<std::uint8_t> AcceptedPieces(std::span<const int> regionOfPiece, std::span<const std::uint8_t> verdicts) {
  std::vector<std::uint8_t> accepted;
  for (int region : regionOfPiece) accepted.push_back(verdicts[region]);
  return accepted;
}

}  // namespace sd
