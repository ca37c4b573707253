#include "shadow/region_stages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"
#include "shadow/otsu.h"
#include "shadow/shadow_detect.h"
#include "tests/concomp/plane_text.h"
#include "tests/support/engines.h"

namespace sd {
namespace {

using test::PlaneFromText;

// Mark codes drawn as characters: 's' candidate (1), '2' re-accepted,
// 'R' rejected (255), anything else not a candidate (0).
int MarkOf(char c) {
  switch (c) {
    case 's': return kCandidate;
    case '2': return kReaccepted;
    case 'R': return kRejected;
    default: return kNotCandidate;
  }
}

// The planes a stage works on, chroma 50 everywhere so that writes show.
struct Planes {
  explicit Planes(const std::vector<std::string>& marks)
      : mark(PlaneFromText(marks, MarkOf)),
        cb(mark.Width(), mark.Height()),
        cr(mark.Width(), mark.Height()) {
    cb.Fill(50);
    cr.Fill(50);
  }
  BytePlane mark;
  BytePlane cb;
  BytePlane cr;
  IntPlane labels;
};

// The planes after the pixels of `region` took the mark and chroma given.
Planes Reclassified(const Planes& before, std::uint8_t region, std::uint8_t code, std::uint8_t cb, std::uint8_t cr) {
  Planes after = before;
  for (int y = 0; y < before.mark.Height(); ++y)
    for (int x = 0; x < before.mark.Width(); ++x)
      if (before.mark[y][x] == region) {
        after.mark[y][x] = code;
        after.cb[y][x] = cb;
        after.cr[y][x] = cr;
      }
  return after;
}

// Both computations of every stage must meet each expectation.
// The straightforward engine and every other, on two threads.
const std::vector<AnalysisOptions> kPaths = [] {
  std::vector<AnalysisOptions> paths{{.engine = Engine::kStraightforward}};
  for (const Engine engine : test::FastEngines()) paths.push_back(test::On(engine, 2));
  return paths;
}();

std::string PathName(const AnalysisOptions& options) { return std::string(EngineName(options.engine)); }

void ExpectSamePlanes(const Planes& actual, const Planes& expected) {
  EXPECT_EQ(actual.mark, expected.mark);
  EXPECT_EQ(actual.cb, expected.cb);
  EXPECT_EQ(actual.cr, expected.cr);
}

// ---------------------------------------------------------------------------
// Local threshold refinement

// A 10 x 10 region of `code` inside a one-pixel frame of unmarked pixels.
std::vector<std::string> Block(char code) {
  std::vector<std::string> rows(12, std::string(12, '.'));
  for (int y = 1; y <= 10; ++y)
    for (int x = 1; x <= 10; ++x) rows[y][x] = code;
  return rows;
}

// Ratio values of the block: rows 1-3 at `top`, rows 4-6 at `middle`, rows
// 7-10 at `bottom` (30, 30 and 40 pixels); 0 in the frame.
BytePlane BlockRatio(int top, int middle, int bottom) {
  BytePlane ratio(12, 12);
  for (int y = 1; y <= 10; ++y)
    for (int x = 1; x <= 10; ++x) ratio[y][x] = static_cast<std::uint8_t>(y <= 3 ? top : y <= 6 ? middle : bottom);
  return ratio;
}

// Every pixel (R 2, G 156, B 19): Cb 90 and Cr 70.
ColourPlanes UniformColour() {
  ColourPlanes colour{BytePlane(12, 12), BytePlane(12, 12), BytePlane(12, 12)};
  colour.red.Fill(2);
  colour.green.Fill(156);
  colour.blue.Fill(19);
  return colour;
}

// The block after the refinement, the same by both computations.
Planes Refine(const BytePlane& ratio, char code, int minRegionSize, float minSeparability, RefineMode mode) {
  std::vector<Planes> results;
  for (const AnalysisOptions& options : kPaths) {
    results.emplace_back(Block(code));
    Planes& planes = results.back();
    RefineRegionsByLocalThreshold(ratio, planes.cb, planes.cr, planes.mark, planes.labels, MarkOf(code),
                                  minRegionSize, minSeparability, mode, UniformColour(), options);
  }
  ExpectSamePlanes(results[1], results[0]);
  return results[0];
}

// 30 pixels at 10, 30 at 11 and 40 at 200: the region's threshold is 11, so
// the 30 pixels at 10 are rejected and get the chroma of their colour back.
TEST(RefineRegionsByLocalThreshold, RejectsBelowTheRegionsThreshold) {
  const BytePlane ratio = BlockRatio(10, 11, 200);
  Histogram histogram{};
  histogram[10] = histogram[11] = 30;
  histogram[200] = 40;
  const float separability = OtsuSeparability(histogram, 100);

  struct Case {
    int minRegionSize;
    float minSeparability;
    bool rejects;
  };
  for (const Case c : {Case{40, 0.55f, true}, Case{100, 0.55f, true}, Case{101, 0.55f, false},
                       Case{40, separability, false}, Case{40, std::nextafter(separability, 0.0f), true}}) {
    SCOPED_TRACE(testing::Message() << c.minRegionSize << " " << c.minSeparability);
    const Planes planes = Refine(ratio, 's', c.minRegionSize, c.minSeparability, RefineMode::kRejectBelowThreshold);
    Planes expected(Block('s'));
    if (c.rejects)
      for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 10; ++x) {
          expected.mark[y][x] = kRejected;
          expected.cb[y][x] = 90;
          expected.cr[y][x] = 70;
        }
    ExpectSamePlanes(planes, expected);
  }
}

// Two levels a < b give threshold a and separability 1, so the level is 1.4 a.
TEST(RefineRegionsByLocalThreshold, ReacceptsAtOrAboveTheRaisedLevel) {
  struct Case {
    int low, high;
    bool reaccepts;
  };
  for (const Case c : {Case{10, 14, true}, Case{10, 13, false}, Case{200, 255, false}}) {
    SCOPED_TRACE(testing::Message() << c.low << " " << c.high);
    const Planes planes = Refine(BlockRatio(c.low, c.high, c.high), 'R', 40, 0.55f, RefineMode::kReacceptAboveLevel);
    Planes expected(Block('R'));
    if (c.reaccepts)
      for (int y = 4; y <= 10; ++y)
        for (int x = 1; x <= 10; ++x) {
          expected.mark[y][x] = kReaccepted;
          expected.cb[y][x] = expected.cr[y][x] = 100;
        }
    ExpectSamePlanes(planes, expected);
  }
}

TEST(RefineRegionsByLocalThreshold, RegionOfOneRatioValueStaysInBothModes) {
  const BytePlane ratio = BlockRatio(120, 120, 120);
  ExpectSamePlanes(Refine(ratio, 's', 40, 0.55f, RefineMode::kRejectBelowThreshold), Planes(Block('s')));
  ExpectSamePlanes(Refine(ratio, 'R', 40, 0.55f, RefineMode::kReacceptAboveLevel), Planes(Block('R')));
}

TEST(RefineRegionsByLocalThreshold, RefusesPlanesOfAnotherSize) {
  Planes planes(Block('s'));
  const BytePlane ratio(11, 12);
  EXPECT_THROW(RefineRegionsByLocalThreshold(ratio, planes.cb, planes.cr, planes.mark, planes.labels, kCandidate, 40,
                                             0.55f, RefineMode::kRejectBelowThreshold, UniformColour()),
               Error);
}

// ---------------------------------------------------------------------------
// Surround contrast test

// 'R' region pixel (mark 255), 'o' unmarked pixel that should count as
// surround, 'x' unmarked pixel of luma 0 that must not count, 's' a candidate
// (luma 0); '.' unmarked, luma 255, outside every region's box.
struct SurroundCase {
  std::string name;
  std::vector<std::string> rows;
  int regionLuma;
  int surroundLuma;
  bool accepted;
};

std::vector<std::string> Framed(int top, const std::vector<std::string>& pattern) {
  std::vector<std::string> rows(14, std::string(14, '.'));
  for (std::size_t i = 0; i < pattern.size(); ++i)
    for (std::size_t j = 0; j < pattern[i].size(); ++j)
      if (pattern[i][j] != ' ') rows[top + i][5 + j] = pattern[i][j];
  return rows;
}

TEST(TestRegionsAgainstSurround, AcceptsRegionsDarkerThanTheirSurround) {
  const std::vector<SurroundCase> cases = {
      // Surround 3 x 200, region 3 x 150: means 150 and 112.5 (counts + 1).
      {"diagonal", Framed(5, {"Ros", "sRo", "osR"}), 150, 200, true},
      {"exactly 30 darker", Framed(5, {"Ros", "sRo", "osR"}), 160, 200, false},
      // The middle pixel of the top row sees region pixels only in its own
      // row or column: not surround, or its luma 0 would spoil the contrast.
      {"own row and column", Framed(5, {"RxR", "oRo"}), 100, 200, true},
      // Near the top the window reflects: row -2 reads row 2, so 'o' sees
      // the region pixel beside it at row offset -4. Further down it does not.
      {"reflected at the top", Framed(2, {"Ro", "xR"}), 50, 200, true},
      {"not reflected inside", Framed(7, {"Ro", "xR"}), 50, 200, false},
      // 5 region pixels against 1 surround pixel: the contrast is there, the
      // colour check fails ((5 + 1) / (1 + 1) = 3).
      {"colour check", Framed(5, {"RRR", "RoR"}), 16, 235, false},
      // A region that fills its box has no surround.
      {"fills its box", Framed(5, {"RRRR"}), 16, 255, false},
  };
  for (const SurroundCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BytePlane luma = PlaneFromText(c.rows, [&](char ch) {
      return ch == 'R' ? c.regionLuma : ch == 'o' ? c.surroundLuma : ch == '.' ? 255 : 0;
    });
    for (const AnalysisOptions& options : kPaths) {
      SCOPED_TRACE(PathName(options));
      Planes planes(c.rows);
      const Planes expected = c.accepted ? Reclassified(planes, kRejected, kReaccepted, 200, 100) : planes;
      TestRegionsAgainstSurround(luma, planes.cb, planes.cr, planes.mark, planes.labels, kRejected, 1, options);
      ExpectSamePlanes(planes, expected);
    }
  }
}

// The check follows its float steps; at the boundary ratio 4/25 these pass
// where the closed form 0.16 < (nr + 1) / (ns + 1) < 2.56 would not.
TEST(TestRegionsAgainstSurround, ColourConsistencyAtTheBoundaries) {
  struct Case {
    int region, surround;
    bool consistent;
  };
  for (const Case c : {Case{3, 24, true}, Case{63, 24, false}, Case{4, 24, true}, Case{1, 1, true},
                       Case{5, 1, false}, Case{0, 10, false}, Case{10, 0, false}, Case{1, 0, true}}) {
    EXPECT_EQ(ColourConsistent(c.region, c.surround), c.consistent) << c.region << " " << c.surround;
  }
}

// ---------------------------------------------------------------------------
// Shadow contact test

TEST(TestRegionsForShadowContact, AcceptsRegionsWhoseRimTouchesShadow) {
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"......", ".sRRs.", "......"}, true},          // rim 2, contact 2: 10 >= 9
      {{".......", ".sRRRs.", "......."}, false},      // rim 3, contact 2: 10 < 12
      {{"...s...", ".sRRRR.", "......."}, true},       // rim 4, contact 3: 15 >= 15
      {{"......", ".2RR2.", "......"}, true},          // re-accepted shadow counts too
      {{"......", ".sRR..", "......"}, false},         // rim 2, contact 1
      {{"RRR", "RRR", "sss"}, true},                   // the top row has no rim: beyond the border is nothing
      {{"RR", "RR"}, false},                           // the whole picture: no rim at all
      {{"sss", "sRs", "sss"}, false},                  // one pixel: 5 < 6
  };
  for (const auto& [rows, accepted] : cases) {
    SCOPED_TRACE(rows[1]);
    for (const AnalysisOptions& options : kPaths) {
      SCOPED_TRACE(PathName(options));
      Planes planes(rows);
      const Planes expected = accepted ? Reclassified(planes, kRejected, kReaccepted, 255, 255) : planes;
      TestRegionsForShadowContact(planes.cb, planes.cr, planes.mark, planes.labels, kRejected, 1, options);
      ExpectSamePlanes(planes, expected);
    }
  }
}

}  // namespace
}  // namespace sd
