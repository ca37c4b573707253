// What the steps of a picture analysed in bands hand between processes: the
// findings, the decisions and the rows the surround sums take survive the trip as bytes,
// and damaged bytes are refused instead of read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/border_surround.h"
#include "shadow/surround_window.h"
#include "shadow/shadow_detect.h"
#include "analysis/findings.h"

namespace sd {
namespace {

constexpr int kWidth = 9, kHeight = 16;

// A region of rejected pixels (a diagonal band, region 0) and a smaller one
// (region 1) in shadow, with bright and dark luma, over every row of the
// picture.
struct Rows {
  std::vector<std::vector<std::uint8_t>> marks, luma;
  std::vector<std::vector<RegionRun>> runs;
  std::vector<Region> boxes{{1, 2, 6, 13}, {7, 9, 8, 11}};

  Rows() {
    for (int y = 0; y < kHeight; ++y) {
      std::vector<std::uint8_t> m(kWidth, kNotCandidate), l(kWidth);
      std::vector<RegionRun> r;
      for (int x = 0; x < kWidth; ++x) l[x] = static_cast<std::uint8_t>(40 + 17 * ((x * 7 + y * 3) % 11));
      if (y >= 2 && y <= 13) {
        const int first = 1 + (y - 2) / 3;
        r.push_back({first, first + 2, 0});
        for (int x = first; x <= first + 2; ++x) m[x] = kRejected;
      }
      if (y >= 9 && y <= 11) {
        r.push_back({7, 8, 1});
        m[7] = m[8] = kRejected;
      }
      if (y == 5) m[8] = kCandidate;
      // Shadow all round region 1, which the contact test takes back.
      if (y == 8 || y == 12) m[7] = m[8] = kCandidate;
      if (y == 9 || y == 10) m[6] = kCandidate;
      marks.push_back(m);
      luma.push_back(l);
      runs.push_back(r);
    }
  }
  void Feed(BorderSurround& border, int first, int last) const {
    for (int y = first; y < last; ++y) border.AddRow(marks[y].data(), luma[y].data(), runs[y]);
  }
  // The regions whose first row is in rows first..last - 1.
  void EnterStarting(BorderSurround& border, int first, int last) const {
    for (int region = 0; region < static_cast<int>(boxes.size()); ++region)
      if (boxes[region].minY >= first && boxes[region].minY < last) border.Enter({{region}}, {{boxes[region]}});
  }
};

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::sort(a.begin(), a.end());
  return a;
}

// The rows first..last - 1 as a band's step hands them on, with the regions
// that start in them.
BorderSurround::BandRows BandOf(const Rows& rows, int first, int last) {
  BorderSurround::BandRows band;
  for (int region = 0; region < static_cast<int>(rows.boxes.size()); ++region) {
    if (rows.boxes[region].minY < first || rows.boxes[region].minY >= last) continue;
    band.regions.push_back(region);
    band.boxes.push_back(rows.boxes[region]);
  }
  for (int y = first; y < last; ++y) band.rows.push_back({rows.marks[y], rows.luma[y], rows.runs[y]});
  return band;
}

// The bands' rows added after a trip as bytes, on any threads, give the
// verdicts of the rows added one by one, each region's as soon as its rows
// are in.
TEST(StepBytes, SurroundSumsOfBandsAsBytesOnThreads) {
  const Rows rows;
  BorderSurround oneByOne(kWidth, kHeight);
  rows.EnterStarting(oneByOne, 0, kHeight);
  rows.Feed(oneByOne, 0, kHeight);
  const std::vector<int> expected = oneByOne.TakeFinished();
  ASSERT_EQ(expected, (std::vector<int>{1})) << "the fixture has a region taken back and one kept";
  for (int threads : {1, 2, 3}) {
    for (int cut = 0; cut <= kHeight; ++cut) {
      SCOPED_TRACE(std::to_string(threads) + " threads, bands cut before row " + std::to_string(cut));
      BorderSurround border(kWidth, kHeight);
      border.AddBand(BorderSurround::LoadBand(BorderSurround::SaveBand(BandOf(rows, 0, cut)), kWidth), threads);
      const std::vector<int> takenAbove = border.TakeFinished();
      // A region is decided once the rows its window reaches have come.
      for (const int region : expected) {
        if (rows.boxes[region].maxY + kSurroundReach >= cut) continue;
        EXPECT_EQ(std::count(takenAbove.begin(), takenAbove.end(), region), 1);
      }
      border.AddBand(BorderSurround::LoadBand(BorderSurround::SaveBand(BandOf(rows, cut, kHeight)), kWidth), threads);
      EXPECT_EQ(Joined(takenAbove, border.TakeFinished()), expected);
    }
  }
}

TEST(StepBytes, RunsOfRegionsNotEnteredAreRefused) {
  const Rows rows;
  BorderSurround border(kWidth, kHeight);
  rows.EnterStarting(border, 0, 9);  // region 1 starts on row 9
  rows.Feed(border, 0, 9);
  EXPECT_THROW(rows.Feed(border, 9, 10), std::invalid_argument);
}

// Findings and decisions with something in every field.
Findings SomeFindings() {
  Findings found;
  found.histogram[3] = 12;
  found.histogram[250] = 1 << 30;
  found.validPixels = 5000000000;
  found.largestEnergy = 17.25f;
  found.pieces.resize(2);
  found.pieces[0].edgeRuns = {{4, 0, 3}, {4, 6, 8}, {9, 2, 2}};
  found.pieces[0].pixels = 41;
  found.pieces[0].box = {0, 4, 8, 9};
  found.pieces[0].histogram[17] = 30;
  found.pieces[0].histogram[200] = 11;
  found.pieces[1].pixels = 1;
  found.pieces[1].box = {3, 9, 3, 9};
  found.borderRows.regions = {3};
  found.borderRows.boxes = {{0, 4, 8, 9}};
  // A row of blank pixels (no data, luma 0) among others, one of no data
  // with a luma, and a row never looked at.
  found.borderRows.rows.push_back({{kRejected, kInvalid, kInvalid, kRejected, kInvalid, kInvalid, kRejected, kRejected,
                                    kInvalid},
                                   {40, 0, 0, 41, 9, 0, 42, 43, 0},
                                   {{0, 0, 3}, {6, 7, 3}}});
  found.borderRows.rows.emplace_back();
  found.shadowPixels = 77;
  found.emptyPixel = 0xff102030;
  return found;
}

Decisions SomeDecisions() {
  Decisions decided;
  decided.validPixels = 5000000000;
  decided.mappingThreshold = 12.5f;
  decided.energyScale = 3.75f;
  decided.detectionThreshold = 131;
  decided.borderRegions = 2;
  decided.shadowPixels = 9;
  decided.bands.resize(2);
  decided.bands[1] = {{-1, 7}, {0, 1}, {{1, 2, 6, 13}, {7, 9, 8, 11}}, {1, 0}, 2.5f};
  return decided;
}

TEST(StepBytes, FindingsAndDecisionsComeBackAsTheyWere) {
  const Findings found = SomeFindings();
  const Findings back = LoadFindings(SaveFindings(found), kWidth);
  EXPECT_EQ(SaveFindings(back), SaveFindings(found));
  EXPECT_EQ(back.pieces[0].histogram, found.pieces[0].histogram);
  EXPECT_EQ(back.borderRows, found.borderRows);
  EXPECT_THROW(LoadFindings(SaveFindings(found), 8), std::runtime_error);  // a run beyond the picture

  const Decisions decided = SomeDecisions();
  const BandInstructions loaded = LoadDecisions(SaveDecisionsFor(decided, 1));
  EXPECT_EQ(loaded.picture.validPixels, decided.validPixels);
  EXPECT_EQ(loaded.picture.mappingThreshold, decided.mappingThreshold);
  EXPECT_EQ(loaded.picture.energyScale, decided.energyScale);
  EXPECT_EQ(loaded.picture.detectionThreshold, decided.detectionThreshold);
  EXPECT_EQ(loaded.picture.borderRegions, decided.borderRegions);
  EXPECT_EQ(loaded.picture.shadowPixels, decided.shadowPixels);
  EXPECT_EQ(loaded.band.levels, decided.bands[1].levels);
  EXPECT_EQ(loaded.band.regions, decided.bands[1].regions);
  EXPECT_EQ(loaded.band.boxes, decided.bands[1].boxes);
  EXPECT_EQ(loaded.band.accepted, decided.bands[1].accepted);
  EXPECT_EQ(loaded.band.energyFloor, decided.bands[1].energyFloor);
}

TEST(StepBytes, DamagedBytesAreRefused) {
  const Rows rows;
  const std::string saved[] = {BorderSurround::SaveBand(BandOf(rows, 0, 10)), SaveFindings(SomeFindings()),
                               SaveDecisionsFor(SomeDecisions(), 1)};
  for (int kind = 0; kind < 3; ++kind) {
    const std::string& bytes = saved[kind];
    const auto load = [&](const std::string& damaged) {
      if (kind == 0) return static_cast<void>(BorderSurround::LoadBand(damaged, kWidth));
      if (kind == 1) return static_cast<void>(LoadFindings(damaged, kWidth));
      static_cast<void>(LoadDecisions(damaged));
    };
    for (std::size_t length = 0; length < bytes.size(); ++length)
      EXPECT_THROW(load(bytes.substr(0, length)), std::runtime_error) << kind << ": cut at " << length;
    EXPECT_THROW(load(bytes + "x"), std::runtime_error) << kind;
  }
  EXPECT_THROW(BorderSurround::LoadBand(saved[0], kWidth - 1), std::runtime_error);  // rows of another width
}

}  // namespace
}  // namespace sd
