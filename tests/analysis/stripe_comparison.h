// The analysis in stripes compared with the analysis of the whole picture.
#pragma once

#include <string>
#include <vector>

#include "core/analysis_options.h"
#include "core/bitmap.h"
#include "core/validity.h"

namespace sd::testing_stripes {

// Expects the ratio image, marks, detection picture and mask of the picture
// analysed in stripes of each of `stripeRows` rows (by every engine, on
// `threads` threads) to equal those of the whole-picture analysis, byte for
// byte, with the detection `method`.
void ExpectStripesMatch(const std::string& name, const Bitmap& picture, const ValidityPlane& valid,
                        const std::vector<int>& stripeRows, int threads = 0,
                        DetectionMethod method = DetectionMethod::kHueRatio);

// The stripes of `rows` rows of each pass that took their rows from the
// picture's empty canvas (StripeReport::Group::emptyStripes), in plan order.
std::vector<int> EmptyStripesOfEachPass(const Bitmap& picture, const ValidityPlane& valid, int rows,
                                        DetectionMethod method);

// A sample picture of tests/data as a 24-bit bitmap.
Bitmap SamplePicture(const std::string& name);

}  // namespace sd::testing_stripes
