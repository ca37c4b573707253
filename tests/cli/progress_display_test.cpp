// The progress of a long run on the terminal.
#include "cli/progress_display.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli/batch_run.h"
#include "core/sizes.h"
#include "tests/picture/test_files.h"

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

  // A whole-picture run tells every pass, a stripe run each group of them
  // by its first: both are shown as the group's place.
  const struct {
    DetectionMethod method;
    const char* pass;
    double done;
    const char* shown;
  } passes[] = {
      {DetectionMethod::kHueRatio, "Counting ratios", 0.5, ": pass 1 of 10, Counting ratios  50 %"},
      {DetectionMethod::kHueRatio, "Ratio histogram", 1, ": pass 4 of 10, Ratio histogram 100 %"},
      {DetectionMethod::kHueRatio, "Final marks", 1, ": pass 9 of 10, Final marks 100 %"},
      {DetectionMethod::kHueRatio, "Finishing files", 1, ": pass 10 of 10, Finishing files 100 %"},
      {DetectionMethod::kRobust, "Shadow evidence", 1, ": pass 2 of 4, Shadow evidence 100 %"},
  };
  for (const auto& p : passes) {
    std::ostringstream shown;
    ProgressDisplay(shown, "a.tif", p.method).Show(p.pass, p.done);
    EXPECT_EQ(shown.str().rfind(std::string("\ra.tif") + p.shown, 0), 0u) << shown.str();
  }

  const std::pair<double, const char*> durations[] = {
      {0, "0 s"}, {59.4, "59 s"}, {125, "2 min 5 s"}, {3725, "1 h 2 min"}};
  for (const auto& [seconds, expected] : durations) EXPECT_EQ(DurationText(seconds), expected);
}

// A picture analysed whole shows its passes as one analysed in stripes does,
// and the writing of its files; so does each picture of a batch analysed
// one at a time.
TEST(Progress, WholePictureRunsShowTheirPassesAndFiles) {
  test::TempDir dir;
  const std::string example = std::string(SD_SOURCE_DIR) + "/examples/aerial_school_500x500.jpg";
  std::filesystem::copy_file(example, dir / "b.jpg");
  RunRequest request;
  request.inputs = {example, dir / "b.jpg"};
  request.outDir = dir / "";
  request.mask = "";
  request.threads = 4;  // one picture at a time
  std::ostringstream shown;
  ASSERT_EQ(RunJobs(PlanJobs(request), shown, true), 0) << shown.str();
  const std::string text = shown.str();
  for (const std::string& name : {example, dir / "b.jpg"}) {
    for (const char* pass : {": pass 1 of 10, Counting ratios", ": pass 9 of 10, Final marks 100 %"})
      EXPECT_NE(text.find("\r" + name + pass), std::string::npos) << name << pass << "\n" << text;
  }
  // The single picture's files, written on this thread, are shown too.
  request.inputs = {example};
  std::ostringstream single;
  ASSERT_EQ(RunJobs(PlanJobs(request), single, true), 0) << single.str();
  EXPECT_NE(single.str().find(": pass 10 of 10, Finishing files 100 %"), std::string::npos) << single.str();
}

}  // namespace
}  // namespace sd::cli
