// Pictures and planes on which the fast path must match the reference.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis_options.h"
#include "core/bitmap.h"
#include "core/plane.h"

namespace sd::testing_fast {

// Random bytes from a fixed seed.
BytePlane NoisePlane(int width, int height, std::uint32_t seed);
// A plane of one value.
BytePlane FlatPlane(int width, int height, std::uint8_t value);
// Dark disc and bars on a textured ground: edges in every direction, flat
// areas and texture, so that every branch of the smoothing is taken.
BytePlane ScenePlane(int width, int height);

// A 24-bit picture with the plane's bytes in its three channels, each
// channel shifted differently (so that hues vary).
Bitmap PictureOf(const BytePlane& red, const BytePlane& green, const BytePlane& blue);

// The mapped ratios of a picture (24-bit, or 8-bit read through its
// palette) by the colour stages of the fast analysis: what MapRatios gives
// for its colour planes with the threshold of their histogram.
BytePlane MappedRatiosOf(const Bitmap& picture, const AnalysisOptions& how);

// A plane's rows as the smoothing reads them (see ratio/fast_smooth.h):
// copies with their ends mirrored into spare bytes, by row.
struct SmoothingRows {
  BytePlane bytes;
  std::vector<const std::uint8_t*> rows;
};
SmoothingRows SmoothingRowsOf(const BytePlane& plane);

// The named cases of the tests: sizes from 5 x 5 to a few vector widths,
// widths that are not multiples of the vector width, noise, flat and scenes.
struct PlaneCase {
  std::string name;
  BytePlane plane;
};
std::vector<PlaneCase> PlaneCases();

}  // namespace sd::testing_fast
