// Scoring a shadow mask against a ground-truth mask: the pixel counts and the
// balanced error rate (BER) with its two halves, per picture and for a set.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/bitmap.h"
#include "core/plane.h"

namespace sd {

// A mask pixel is shadow when its value exceeds this, unless told otherwise.
inline constexpr int kDefaultMaskThreshold = 127;

// 1 where the pixel of `mask` is shadow, 0 elsewhere (same size as the
// mask). A pixel's value is its gray level, the red (first) channel of a
// colour mask, read through the palette of an 8-bit one; it is shadow when
// greater than `threshold` (0..255).
BytePlane ShadowFromMask(const Bitmap& mask, int threshold);

// 1 where a final mark code is shadow (a candidate or re-accepted), else 0.
BytePlane ShadowFromMarks(const BytePlane& marks);

// How a predicted shadow plane agrees with the true one.
struct Counts {
  std::int64_t truePositive = 0;   // TP: shadow in both
  std::int64_t trueNegative = 0;   // TN: shadow in neither
  std::int64_t trueShadow = 0;     // Np: shadow in the truth
  std::int64_t trueNonShadow = 0;  // Nn: not shadow in the truth
  std::int64_t predictedShadow = 0;
  Counts& operator+=(const Counts& other);
};

// The counts of two 0/1 planes of the same size (the caller checks it).
Counts CountAgreement(const BytePlane& truth, const BytePlane& predicted);

// The figures of some counts, in percent. An error is undefined (nullopt)
// when its class has no true pixel: the shadow error when Np = 0, the
// non-shadow error when Nn = 0; the BER when either is.
//   shadow error     = 100 (1 - TP / Np)
//   non-shadow error = 100 (1 - TN / Nn)
//   BER              = 100 (1 - (TP / Np + TN / Nn) / 2)
struct Figures {
  double truthShadowPercent = 0;      // 100 Np / (Np + Nn); 0 for no pixel
  double predictedShadowPercent = 0;  // the same for the predicted shadow
  std::optional<double> ber;
  std::optional<double> shadowError;
  std::optional<double> nonShadowError;
};
Figures FiguresOf(const Counts& counts);

// The mean of the defined BERs of `pictures`, with how many there were;
// nullopt when none is defined.
struct MeanBer {
  double value = 0;
  int pictures = 0;
};
std::optional<MeanBer> MeanOfBers(const std::vector<Figures>& pictures);

}  // namespace sd
