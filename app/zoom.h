// The zoom of the window's panes: a ladder of steps through 100 %, and the
// zoom that fits a picture into the visible area.
#pragma once

#include <QSize>

namespace sd {

inline constexpr double kMinZoom = 1.0 / 64;
inline constexpr double kMaxZoom = 32;

// The next step of the ladder above (below) `zoom`; the ends stay where they
// are. Zooming in from a fitted zoom lands on a step, so 100 % is always one
// of the stops.
double ZoomedIn(double zoom);
double ZoomedOut(double zoom);

// The largest zoom at which a picture of `picture` pixels, with `margin`
// pixels left free on every side, fits into `area`, within the ladder's
// ends. An empty picture gives 1.
double FitZoom(QSize picture, QSize area, QSize margin);

}  // namespace sd
