// Scoring shadow masks against ground truth: the counts and figures of a
// picture and of a set, the masks' values read as shadow, and the report.
#include "analysis/evaluation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/mask_scores.h"
#include "analysis/score_report.h"

namespace sd {
namespace {

// A one-row 0/1 plane.
BytePlane Flags(const std::vector<std::uint8_t>& values) {
  BytePlane plane(static_cast<int>(values.size()), 1);
  std::copy(values.begin(), values.end(), plane.Row(0));
  return plane;
}

PictureScore Score(const std::string& name, const std::vector<std::uint8_t>& truth,
                   const std::vector<std::uint8_t>& predicted) {
  PictureScore score;
  score.picture = name;
  score.width = static_cast<int>(truth.size());
  score.height = 1;
  score.counts = CountAgreement(Flags(truth), Flags(predicted));
  score.figures = FiguresOf(score.counts);
  return score;
}

// The shadow error is the percentage of true shadow pixels missed, the non-shadow error that of
// the other pixels called shadow, and the BER their mean. With one of four shadow pixels missed
// and no false alarm they are 25, 0 and 12.5.
TEST(EvalScore, CountsAndFiguresOfSmallMasks) {
  using Figure = std::optional<double>;
  // An empty figure stands for a percentage of nothing: without true shadow pixels the shadow
  // error has no value, and neither has the BER, which needs both errors.
  const Figure undefined;
  const struct {
    const char* what;
    std::vector<std::uint8_t> truth, predicted;
    // np and nn are the true sizes of the two classes, and the errors follow from them: in the
    // false alarm case nn - tn is 6 - 5 = 1, which gives 100/6, and half of that, 100/12, as BER.
    std::int64_t tp, tn, np, nn;
    double truthPct, predPct;
    Figure ber, shadowError, nonShadowError;
  } cases[] = {
      {"perfect", {1, 1, 0, 0}, {1, 1, 0, 0}, 2, 2, 2, 2, 50, 50, 0.0, 0.0, 0.0},
      {"all said shadow", {1, 0, 0, 0}, {1, 1, 1, 1}, 1, 0, 1, 3, 25, 100, 50.0, 0.0, 100.0},
      {"all said non-shadow", {1, 0, 0, 0}, {0, 0, 0, 0}, 0, 3, 1, 3, 25, 0, 50.0, 100.0, 0.0},
      {"one shadow pixel missed", {1, 1, 1, 1, 0, 0}, {1, 1, 1, 0, 0, 0}, 3, 2, 4, 2, 400.0 / 6, 50, 12.5, 25.0, 0.0},
      {"one false alarm", {1, 1, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0}, 2, 5, 2, 6, 25, 37.5, 100.0 / 12,
       0.0, 100.0 / 6},
      {"no true shadow", {0, 0, 0, 0}, {1, 0, 0, 0}, 0, 3, 0, 4, 0, 25, undefined, undefined, 25.0},
      {"no true non-shadow", {1, 1}, {1, 0}, 1, 0, 2, 0, 100, 50, undefined, 50.0, undefined},
  };
  for (const auto& c : cases) {
    const Counts counts = CountAgreement(Flags(c.truth), Flags(c.predicted));
    EXPECT_EQ(counts.truePositive, c.tp) << c.what;
    EXPECT_EQ(counts.trueNegative, c.tn) << c.what;
    EXPECT_EQ(counts.trueShadow, c.np) << c.what;
    EXPECT_EQ(counts.trueNonShadow, c.nn) << c.what;
    const Figures figures = FiguresOf(counts);
    EXPECT_DOUBLE_EQ(figures.truthShadowPercent, c.truthPct) << c.what;
    EXPECT_DOUBLE_EQ(figures.predictedShadowPercent, c.predPct) << c.what;
    for (const auto& [got, want] : {std::pair{figures.ber, c.ber}, {figures.shadowError, c.shadowError},
                                    {figures.nonShadowError, c.nonShadowError}}) {
      // An ASSERT, since going on would dereference an empty `got` when only `want` has a value;
      // it ends the test at the first such case.
      ASSERT_EQ(got.has_value(), want.has_value()) << c.what;
      if (want) {
        EXPECT_NEAR(*got, *want, 1e-12) << c.what;
      }
    }
  }
}

// A pixel is shadow when its value is strictly above the threshold, and an indexed pixel is looked
// up in the palette first. At 127 the first pixel (127) is out, the second (128) is in, and index
// 1 is in because its entry has red 255; the bare index would be out.
TEST(EvalScore, MaskValuesAreGrayOrRedThroughThePaletteAboveTheThreshold) {
  Bitmap gray(3, 1, PixelFormat::Indexed8);
  gray.Row(0)[0] = 127;
  gray.Row(0)[1] = 128;
  gray.Row(0)[2] = 1;
  LogicalPalette palette = MakeGrayPalette();
  palette.entries[1] = PaletteEntry{255, 0, 0, 0};  // a two-colour mask: index 1 is red
  gray.SetPalette(palette);
  EXPECT_EQ(ShadowFromMask(gray, kDefaultMaskThreshold), Flags({0, 1, 1}));
  EXPECT_EQ(ShadowFromMask(gray, 127), Flags({0, 1, 1}));
  EXPECT_EQ(ShadowFromMask(gray, 0), Flags({1, 1, 1}));

  Bitmap colour(2, 1, PixelFormat::Bgr24);
  // Cyan has two channels at 255 but red at 0, so a test of brightness could accept it; the second
  // pixel's red of 200 is above 127.
  const std::uint8_t bgr[] = {255, 255, 0, 0, 0, 200};  // cyan, then red
  std::copy(std::begin(bgr), std::end(bgr), colour.Row(0));
  EXPECT_EQ(ShadowFromMask(colour, 127), Flags({0, 1}));

  // Marks 1 and 2 count as shadow, 0 and 255 do not.
  BytePlane marks = Flags({0, 1, 2, 255});
  EXPECT_EQ(ShadowFromMarks(marks), Flags({0, 1, 1, 0}));
}

// The shadow percentages come from sums too: 1 + 3 + 0 true shadow pixels of 8 give 50, and 1 + 0
// + 1 predicted ones give 25.
TEST(EvalReport, SetFiguresSumTheCountsAndTheMeanAveragesTheDefinedBers) {
  // BER 0; BER 50 (3 shadow pixels missed); undefined (no true shadow).
  // Summed: TP 1 of Np 4, TN 3 of Nn 4: BER 50. Mean of 0 and 50: 25.
  const EvalReport report = Summarise({Score("small.jpg", {1, 0}, {1, 0}), Score("big,one.jpg", {1, 1, 1, 0}, {0, 0, 0, 0}),
                                       Score("clear.jpg", {0, 0}, {1, 0})});
  // A name with a comma is quoted, an undefined figure is an empty field, and the ALL row has no
  // size.
  EXPECT_EQ(FormatCsv(report),
            "picture,width,height,truth_shadow_pct,pred_shadow_pct,ber,shadow_error,nonshadow_error\n"
            "small.jpg,2,1,50.00,50.00,0.00,0.00,0.00\n"
            "\"big,one.jpg\",4,1,75.00,0.00,50.00,100.00,0.00\n"
            "clear.jpg,2,1,0.00,50.00,,,50.00\n"
            "ALL,,,50.00,25.00,50.00,75.00,25.00\n");
  EXPECT_EQ(FormatTable(report),
            "picture      size  truth shadow %  pred shadow %        BER  shadow error  non-shadow error\n"
            "-------------------------------------------------------------------------------------------\n"
            "small.jpg     2x1           50.00          50.00       0.00          0.00              0.00\n"
            "big,one.jpg   4x1           75.00           0.00      50.00        100.00              0.00\n"
            "clear.jpg     2x1            0.00          50.00  undefined     undefined             50.00\n"
            "-------------------------------------------------------------------------------------------\n"
            "ALL                         50.00          25.00      50.00         75.00             25.00\n"
            "Mean of the per-picture BERs: 25.00 (2 pictures)\n");
  // With no defined BER there is nothing to average, so the mean is reported as undefined rather
  // than as 0.
  EXPECT_NE(FormatTable(Summarise({Score("clear.jpg", {0}, {0})})).find("Mean of the per-picture BERs: undefined"),
            std::string::npos);
}

}  // namespace
}  // namespace sd
