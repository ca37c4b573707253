#include "app/zoom.h"

#include <algorithm>
#include <array>

namespace sd {
namespace {

// Steps a viewer user expects: halvings far out, a few in-between steps near
// 100 %, whole factors close in.
constexpr std::array<double, 21> kLadder = {1.0 / 64, 1.0 / 32, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                                            1.0 / 3,  1.0 / 2,  2.0 / 3,  1,        1.5,      2,       3,
                                            4,        6,        8,        12,       16,       24,      32};

// Two zooms closer than this are the same step (a fitted zoom can fall a
// rounding error away from one).
constexpr double kSameStep = 1e-9;

}  // namespace

double ZoomedIn(double zoom) {
  for (double step : kLadder) {
    if (step > zoom * (1 + kSameStep)) return step;
  }
  return kLadder.back();
}

double ZoomedOut(double zoom) {
  for (auto step = kLadder.rbegin(); step != kLadder.rend(); ++step) {
    if (*step < zoom * (1 - kSameStep)) return *step;
  }
  return kLadder.front();
}

double FitZoom(QSize picture, QSize area, QSize margin) {
  if (picture.isEmpty()) return 1;
  const double across = static_cast<double>(area.width() - 2 * margin.width()) / picture.width();
  const double down = static_cast<double>(area.height() - 2 * margin.height()) / picture.height();
  return std::clamp(std::min(across, down), kMinZoom, kMaxZoom);
}

}  // namespace sd
