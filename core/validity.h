// Which pixels of a picture the analysis uses. A picture read from a
// geospatial raster can hold pixels without data (outside the surveyed area,
// a band's nodata value, a transparent alpha): those are invalid. They are
// left out of every histogram and region statistic and are never shadow.
//
// The validity plane has the picture's size and holds 0 for an invalid pixel
// and any other value for a valid one. An empty plane stands for "every pixel
// is valid", which is the analysis of a plain picture, byte for byte.
#pragma once

#include <cstdint>

#include "core/plane.h"

namespace sd {

using ValidityPlane = BytePlane;

// The number of valid pixels of a width x height picture.
std::int64_t CountValid(const ValidityPlane& valid, int width, int height);

// Throws sd::Error when a non-empty plane does not have the picture's size.
void RequireValidityOfSize(const ValidityPlane& valid, int width, int height);

}  // namespace sd
