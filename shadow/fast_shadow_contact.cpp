#include <algorithm>
#include <bit>
#include <vector>

#include "concomp/labelled_runs.h"
#include "core/byte_mask.h"
#include "shadow/detection_constants.h"
#include "shadow/fast_region_stages.h"
#include "shadow/region_runs.h"
#include "shadow/region_scan.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// What one column of a run's 3-row neighbourhood holds: bit 0 a pixel
// outside the region, bit 1 such a pixel marked as shadow. An invalid pixel
// counts as neither, like a position beyond the picture's border.
constexpr unsigned kOutside = 1;
constexpr unsigned kShadow = 2;

unsigned Classify(std::uint8_t code, std::uint8_t value) {
  if (code == value || code == kInvalid) return 0;
  return kOutside | ((code == kCandidate || code == kReaccepted) ? kShadow : 0);
}

// The rim counts of pixels first..last of row y (at most kPieceLength of
// them) one by one: each column next to or under them is classified once,
// and each pixel ORs its three columns.
void CountPieceByColumns(const BytePlane& mark, int y, int first, int last, std::uint8_t value,
                         std::vector<unsigned>& columns, std::int64_t& boundary, std::int64_t& contact) {
  const int width = mark.Width();
  const int top = y > 0 ? y - 1 : y;
  const int bottom = y + 1 < mark.Height() ? y + 1 : y;
  // columns[i] describes column first - 1 + i; columns beyond the border
  // hold nothing.
  columns.assign(static_cast<std::size_t>(last - first + 3), 0);
  for (int x = std::max(first - 1, 0); x <= std::min(last + 1, width - 1); ++x) {
    unsigned kinds = 0;
    for (int ny = top; ny <= bottom; ++ny) kinds |= Classify(mark[ny][x], value);
    columns[x - first + 1] = kinds;
  }
  for (int i = 1; i + 1 < static_cast<int>(columns.size()); ++i) {
    const unsigned kinds = columns[i - 1] | columns[i] | columns[i + 1];
    boundary += kinds & kOutside;
    contact += (kinds & kShadow) != 0;
  }
}

// Pixels a window of 64 columns counts at once: one column either side
// belongs to their neighbourhood.
constexpr int kPieceLength = 62;

// The same counts for pixels first..last (at most kPieceLength) whose 64
// columns first - 1 .. first + 62 lie in the picture, as bit masks over
// those columns: a column is outside when one of its rows is neither `value`
// nor invalid, shadow when one of them is also a candidate or re-accepted, and a pixel
// sees the columns at its bit and the two beside it: the pixels of a piece
// are counted together, not one by one.
void CountPieceByMasks(const BytePlane& mark, int y, int first, int last, std::uint8_t value,
                       std::int64_t& boundary, std::int64_t& contact) {
  const int top = y > 0 ? y - 1 : y;
  const int bottom = y + 1 < mark.Height() ? y + 1 : y;
  std::uint64_t inside = ~std::uint64_t{0};
  std::uint64_t shadow = 0;
  for (int ny = top; ny <= bottom; ++ny) {
    const std::uint8_t* window = mark[ny] + first - 1;
    const std::uint64_t member = EqualityMask(window, value);
    inside &= member | EqualityMask(window, kInvalid);
    shadow |= (EqualityMask(window, kCandidate) | EqualityMask(window, kReaccepted)) & ~member;
  }
  const std::uint64_t outside = ~inside;
  const std::uint64_t pixels = ((std::uint64_t{1} << (last - first + 1)) - 1) << 1;
  boundary += std::popcount((outside | outside << 1 | outside >> 1) & pixels);
  contact += std::popcount((shadow | shadow << 1 | shadow >> 1) & pixels);
}

// The rim counts of one region from the mark plane alone: a neighbour of a
// region pixel lies outside the region exactly when its mark is not `value`
// (a neighbour of that mark would have been grown into the region), so no
// label plane is needed: none to fill, and one plane less to read.
bool TouchesShadowEnough(const BytePlane& mark, std::span<const Run> runs, std::uint8_t value,
                         std::vector<unsigned>& columns) {
  const int width = mark.Width();
  std::int64_t boundary = 0;
  std::int64_t contact = 0;
  for (const Run& run : runs) {
    for (int first = run.first; first <= run.last; first += kPieceLength) {
      const int last = std::min(first + kPieceLength - 1, run.last);
      if (first >= 1 && first + kPieceLength + 1 <= width)
        CountPieceByMasks(mark, run.y, first, last, value, boundary, contact);
      else
        CountPieceByColumns(mark, run.y, first, last, value, columns, boundary, contact);
    }
  }
  return MostlyTouchesShadow(contact, boundary);
}

}  // namespace

std::vector<std::uint8_t> ContactVerdicts(const LabelledRuns& regions, const BytePlane& mark, std::uint8_t value,
                                          const std::vector<std::uint8_t>* skip, int threads) {
  std::vector<std::uint8_t> accepted(regions.Count() + 1, 0);
  std::vector<std::vector<unsigned>> columns(threads);
  ForEachRegion(regions, threads, [&](int worker, int r) {
    if (!skip || !(*skip)[r]) accepted[r] = TouchesShadowEnough(mark, regions.RunsOf(r), value, columns[worker]);
  });
  return accepted;
}

void FastTestRegionsForShadowContact(BytePlane& cb, BytePlane& cr, BytePlane& mark, std::uint8_t value,
                                     int minRegionSize, int threads) {
  threads = ThreadCount(threads);
  const LabelledRuns regions = LabelRuns(mark, value, minRegionSize, threads);
  PaintAccepted(regions, ContactVerdicts(regions, mark, value, nullptr, threads), threads, mark,
                ChromaPlanes{&cb, &cr}, kReaccepted, kContactChroma);
}

}  // namespace sd
