// What the steps of a picture analysed in stripes hand between processes:
// the border pieces and the surround sums survive the trip as bytes, and
// damaged bytes are refused instead of read.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "shadow/shadow_detect.h"
#include "stripes/border_surround.h"
#include "stripes/region_steps.h"

namespace sd {
namespace {

constexpr int kWidth = 9, kHeight = 16;

// A region of rejected pixels (a diagonal band, region 0) and a smaller one
// (region 1), with bright and dark luma, over every row of the picture.
struct Rows {
  std::vector<std::vector<std::uint8_t>> marks, luma;
  std::vector<std::vector<RegionRun>> runs;
  // Left, top, right, bottom, all inclusive, in the order of the region numbers in the runs; they
  // must be changed together with the shapes drawn below.
  std::vector<Region> boxes{{1, 2, 6, 13}, {7, 9, 8, 11}};

  Rows() {
    for (int y = 0; y < kHeight; ++y) {
      std::vector<std::uint8_t> m(kWidth, kNotCandidate), l(kWidth);
      std::vector<RegionRun> r;
      // The remainder is 0 to 10, so luma stays within 40 to 210 and fits a byte; x = 1, y = 2
      // gives 13 % 11 = 2 and luma 74.
      for (int x = 0; x < kWidth; ++x) l[x] = static_cast<std::uint8_t>(40 + 17 * ((x * 7 + y * 3) % 11));
      if (y >= 2 && y <= 13) {
        // The band is three pixels wide and moves right by one every three rows: columns 1-3 in
        // row 2, columns 4-6 in row 13.
        const int first = 1 + (y - 2) / 3;
        r.push_back({first, first + 2, 0});
        for (int x = first; x <= first + 2; ++x) m[x] = kRejected;
      }
      if (y >= 9 && y <= 11) {
        r.push_back({7, 8, 1});
        m[7] = m[8] = kRejected;
      }
      // A candidate outside both boxes, so that the rows hold a third mark code.
      if (y == 5) m[8] = kCandidate;
      marks.push_back(m);
      luma.push_back(l);
      runs.push_back(r);
    }
  }
  // Feeds rows first to last - 1, so calls that share a cut row pass each row once and in order.
  void Feed(BorderSurround& border, int first, int last) const {
    for (int y = first; y < last; ++y) border.AddRow(marks[y].data(), luma[y].data(), runs[y]);
  }
};

TEST(StepBytes, SurroundSumsGoOnAfterAnyRowInAnotherObject) {
  const Rows rows;
  BorderSurround whole(kWidth, kHeight, rows.boxes);
  rows.Feed(whole, 0, kHeight);
  const std::vector<std::uint8_t> expected = whole.Verdicts();
  // Both ends count: cut 0 saves before any row was added, cut kHeight after all of them, when the
  // second object gets no more rows.
  for (int cut = 0; cut <= kHeight; ++cut) {
    BorderSurround first(kWidth, kHeight, rows.boxes);
    rows.Feed(first, 0, cut);
    BorderSurround second = BorderSurround::Load(first.Save());
    rows.Feed(second, cut, kHeight);
    EXPECT_EQ(second.Verdicts(), expected) << "cut before row " << cut;
    // Equal verdicts could hide different sums, so the saved state must match too.
    EXPECT_EQ(second.Save(), whole.Save()) << "cut before row " << cut;
  }
}

TEST(StepBytes, PiecesComeBackAsTheyWere) {
  BorderPieces pieces(2);
  pieces[0].edgeRuns = {{4, 0, 3}, {4, 6, 8}, {9, 2, 2}};
  pieces[0].pixels = 41;
  pieces[0].box = {0, 4, 8, 9};
  pieces[0].histogram[17] = 30;
  pieces[0].histogram[200] = 11;
  pieces[1].pixels = 1;
  pieces[1].box = {3, 9, 3, 9};
  const BorderPieces back = LoadPieces(SavePieces(pieces), kWidth);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Comparing through SavePieces covers just what it writes, so the histogram is also compared
    // directly.
    EXPECT_EQ(SavePieces({back[i]}), SavePieces({pieces[i]}));
    EXPECT_EQ(back[i].histogram, pieces[i].histogram);
  }
  EXPECT_TRUE(LoadPieces(SavePieces({}), kWidth).empty());
  // The run {4, 6, 8} ends at column 8, which fits a width of 9 but not one of 8.
  EXPECT_THROW(LoadPieces(SavePieces(pieces), 8), std::runtime_error);  // a run beyond the picture
}

TEST(StepBytes, DamagedBytesAreRefused) {
  const Rows rows;
  BorderSurround border(kWidth, kHeight, rows.boxes);
  // Stops after row 9, the first row of region 1, so the saved state is one from the middle of a
  // picture.
  rows.Feed(border, 0, 10);
  BorderPieces pieces(1);
  pieces[0].edgeRuns = {{4, 0, 3}};
  const std::string saved[] = {border.Save(), SavePieces(pieces)};
  for (int kind = 0; kind < 2; ++kind) {
    const std::string& bytes = saved[kind];
    const auto load = [&](const std::string& damaged) {
      if (kind == 0) return static_cast<void>(BorderSurround::Load(damaged));
      static_cast<void>(LoadPieces(damaged, kWidth));
    };
    // Every shorter length is tried, from no bytes to one byte missing; the full length is left
    // out because it is valid.
    for (std::size_t length = 0; length < bytes.size(); ++length)
      EXPECT_THROW(load(bytes.substr(0, length)), std::runtime_error) << kind << ": cut at " << length;
    EXPECT_THROW(load(bytes + "x"), std::runtime_error) << kind;
  }
}

}  // namespace
}  // namespace sd
