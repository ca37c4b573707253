// The progress of a long run on the terminal.
#include "cli/progress_display.h"

#include <gtest/gtest.h>

#include <sstream>

namespace sd::cli {
namespace {

TEST(Progress, OneLineRewrittenWithThePassAndTheTimeLeft) {
  std::ostringstream out;
  {
    ProgressDisplay display(out, "mosaic.vrt");
    display.Show("Smoothing", 1.0);
  }
  const std::string text = out.str();
  EXPECT_EQ(text.rfind("\rmosaic.vrt: pass 4 of 10, Smoothing 100 %, ", 0), 0u) << text;
  EXPECT_NE(text.find(" s left\x1b[K"), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');

  const std::pair<double, const char*> durations[] = {
      {0, "0 s"}, {59.4, "59 s"}, {125, "2 min 5 s"}, {3725, "1 h 2 min"}};
  for (const auto& [seconds, expected] : durations) EXPECT_EQ(DurationText(seconds), expected);
}

}  // namespace
}  // namespace sd::cli
