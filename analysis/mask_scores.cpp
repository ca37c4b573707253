/*
 * Turns a mask picture or a plane of final marks into a 0/1 shadow plane, then compares two such
 * planes pixel by pixel. The counts from CountAgreement feed FiguresOf directly, or are first
 * added up with += to score several pictures as one. MeanOfBers instead averages the figures of
 * single pictures, so a small picture weighs as much as a large one.
 */
#include "analysis/mask_scores.h"

#include "shadow/shadow_detect.h"

namespace sd {

BytePlane ShadowFromMask(const Bitmap& mask, int threshold) {
  BytePlane shadow(mask.Width(), mask.Height());
  const bool indexed = mask.Format() == PixelFormat::Indexed8;
  for (int y = 0; y < mask.Height(); ++y) {
    const std::uint8_t* in = mask.Row(y);
    std::uint8_t* out = shadow.Row(y);
    for (int x = 0; x < mask.Width(); ++x) {
      // An indexed pixel is one byte naming a palette entry; otherwise a pixel takes three bytes
      // with red last, hence the offset of 2.
      const int value = indexed ? mask.Palette().entries[in[x]].red : in[3 * x + 2];
      out[x] = value > threshold ? 1 : 0;
    }
  }
  return shadow;
}

BytePlane ShadowFromMarks(const BytePlane& marks) {
  BytePlane shadow(marks.Width(), marks.Height());
  for (std::size_t i = 0; i < marks.Size(); ++i) shadow.Data()[i] = IsShadowMark(marks.Data()[i]) ? 1 : 0;
  return shadow;
}

Counts& Counts::operator+=(const Counts& other) {
  truePositive += other.truePositive;
  trueNegative += other.trueNegative;
  trueShadow += other.trueShadow;
  trueNonShadow += other.trueNonShadow;
  predictedShadow += other.predictedShadow;
  return *this;
}

// The loop runs over the size of `truth` and indexes both planes with it, so `predicted` must hold
// at least as many pixels.
Counts CountAgreement(const BytePlane& truth, const BytePlane& predicted) {
  Counts counts;
  for (std::size_t i = 0; i < truth.Size(); ++i) {
    const bool isShadow = truth.Data()[i] != 0;
    const bool saidShadow = predicted.Data()[i] != 0;
    counts.trueShadow += isShadow;
    counts.predictedShadow += saidShadow;
    counts.truePositive += isShadow && saidShadow;
    counts.trueNegative += !isShadow && !saidShadow;
  }
  counts.trueNonShadow = static_cast<std::int64_t>(truth.Size()) - counts.trueShadow;
  return counts;
}

Figures FiguresOf(const Counts& counts) {
  Figures figures;
  const std::int64_t pixels = counts.trueShadow + counts.trueNonShadow;
  if (pixels > 0) {
    figures.truthShadowPercent = 100.0 * counts.trueShadow / pixels;
    figures.predictedShadowPercent = 100.0 * counts.predictedShadow / pixels;
  }
  std::optional<double> shadowRate;
  std::optional<double> nonShadowRate;
  if (counts.trueShadow > 0) {
    shadowRate = static_cast<double>(counts.truePositive) / counts.trueShadow;
    figures.shadowError = 100.0 * (1.0 - *shadowRate);
  }
  if (counts.trueNonShadow > 0) {
    nonShadowRate = static_cast<double>(counts.trueNegative) / counts.trueNonShadow;
    figures.nonShadowError = 100.0 * (1.0 - *nonShadowRate);
  }
  // With 80 of 100 shadow pixels and 270 of 300 others found, the rates are 0.8 and 0.9 and the
  // BER is 15, whichever class is larger.
  if (shadowRate && nonShadowRate) figures.ber = 100.0 * (1.0 - 0.5 * (*shadowRate + *nonShadowRate));
  return figures;
}

std::optional<MeanBer> MeanOfBers(const std::vector<Figures>& pictures) {
  MeanBer mean;
  double sum = 0;
  for (const Figures& figures : pictures) {
    if (!figures.ber) continue;
    sum += *figures.ber;
    ++mean.pictures;
  }
  if (mean.pictures == 0) return std::nullopt;
  mean.value = sum / mean.pictures;
  return mean;
}

}  // namespace sd
