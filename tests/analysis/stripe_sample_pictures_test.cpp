// The analysis in stripes gives the whole-picture analysis's bytes on the
// sample pictures, in stripes of one row, a few rows and many.
#include <gtest/gtest.h>

#include "tests/analysis/stripe_comparison.h"

namespace sd {
namespace {

using testing_stripes::ExpectStripesMatch;
using testing_stripes::SamplePicture;

TEST(StripeAnalysis, SamplePicturesInStripesOfOneFewAndManyRows) {
  for (const char* name : {"aerial_ee_40cm_school_500x500.jpg", "china_pagoda_640x427.bmp", "fig_bowl_643x435.bmp",
                           "building_868x600.jpg"}) {
    ExpectStripesMatch(name, SamplePicture(name), {}, {1, 2, 7, 64});
  }
}

}  // namespace
}  // namespace sd
