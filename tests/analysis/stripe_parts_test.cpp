// What the analysis in stripes refuses.
#include <gtest/gtest.h>

#include <string>

#include "core/error.h"
#include "analysis/stripes.h"
#include "tests/analysis/row_fixtures.h"

namespace sd {
namespace {

// Six rows are enough but four columns are one short of five, so the width alone causes the
// refusal.
TEST(StripeAnalysis, RefusesAPictureTooSmallForTheRatioImage) {
  const Bitmap picture(4, 6, PixelFormat::Bgr24);
  const ValidityPlane valid;
  testing_stripes::BitmapRows source(picture, valid);
  StripeSettings settings;
  settings.tempDir = ::testing::TempDir();
  try {
    AnalyseInStripes(source, settings, [](bool) { return StripeSinks{}; });
    // Reached only if nothing was thrown. An exception of another type isn't caught here and fails
    // the test as well.
    FAIL() << "no error";
  } catch (const PictureSizeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "The picture of 4 x 6 pixels is too small for the ratio image, which needs at least 5 x 5 pixels");
  }
}

}  // namespace
}  // namespace sd
