// The texts of the window's status bar, built from the picture and the
// analysis alone so that they can be checked without a window.
#pragma once

#include <optional>
#include <string>

#include "core/bitmap.h"
#include "core/plane.h"
#include "core/validity.h"
#include "geo/georeference.h"

namespace sd {

// "1000 x 800 pixels".
std::string SizeText(int width, int height);

// "100 %", "33.3 %": whole percents from 10 % up, one decimal below.
std::string ZoomText(double zoom);

// The pixel (x, y) of `picture` and its value: "x 12, y 34: R 200 G 180 B
// 90" for a 24-bit picture, "x 12, y 34: 200" for an 8-bit one with the gray
// palette, "x 12, y 34: index 7 (R 1 G 2 B 3)" for one with its own palette.
std::string PixelText(const Bitmap& picture, int x, int y);
// The same for a pixel of the picture that `valid` (empty: every pixel has
// data) marks as without data: "x 12, y 34: no data".
std::string PixelText(const Bitmap& picture, const ValidityPlane& valid, int x, int y);

// The name a CRS's WKT gives it ("Estonian Coordinate System of 1997 /
// Estonia 1997"), empty when `wkt` names none.
std::string CrsName(const std::string& wkt);

// The map coordinates of the centre of pixel (x, y) under the georeference's
// geotransform, "map 659000.10, 6474000.30", with as many decimals as tell
// one pixel from the next; empty when there is no geotransform.
std::string MapText(const geo::Georeference& georeference, int x, int y);

// The share of the pixels with data that `marks` (mark codes of a detection)
// call shadow: "shadow 12.3 %"; "shadow -" when no pixel has data.
std::string ShadowShareText(const BytePlane& marks);

// Where a command is (the bar beside it shows its percentage): "Smoothing,
// 12 s left", or with the time spent, "Smoothing, 2 s so far", while the
// time left is not known yet; the times as the command line writes them
// (DurationText).
std::string ProgressText(const std::string& pass, double seconds, std::optional<double> secondsLeft);

}  // namespace sd
