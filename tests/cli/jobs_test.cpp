/*
 * Checks how command line options become a list of jobs, and how progress is printed. The planning
 * tests fill an Options by hand and look at the planned paths or at the message of the refusal.
 * The progress test writes to a string stream and reads the text once the display is destroyed.
 */
#include "cli/jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "cli/progress_display.h"
#include "tests/picture/test_files.h"

namespace sd::cli {
namespace {

std::string PlanError(const Options& options) {
  // Turns a refusal into its text, so a test can compare messages; a plan that succeeds gives an
  // empty string.
  try {
    PlanJobs(options);
  } catch (const cli::PlanError& e) {
    return e.what();
  }
  return "";
}

TEST(Plan, OutputFolderNamesEachResultAfterItsInput) {
  Options options;
  options.inputs = {"pics/a.jpg", "b.scan.BMP"};
  options.outDir = "out";
  options.mask = "";
  options.marks = "";
  options.compensated = options.edges = options.detail = "";
  options.threads = 3;
  const std::vector<Job> jobs = PlanJobs(options);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].input, "pics/a.jpg");
  EXPECT_EQ(jobs[0].result, "out/a.shadows.bmp");
  EXPECT_EQ(jobs[0].ratio, "");
  EXPECT_EQ(jobs[0].mask, "out/a.mask.bmp");
  // Just the last suffix is removed, so "b.scan.BMP" keeps "b.scan".
  EXPECT_EQ(jobs[1].marks, "out/b.scan.marks.bmp");
  EXPECT_EQ(jobs[1].compensated, "out/b.scan.compensated.bmp");
  EXPECT_EQ(jobs[1].edges, "out/b.scan.edges.bmp");
  EXPECT_EQ(jobs[1].detail, "out/b.scan.detail.bmp");
  EXPECT_EQ(jobs[1].compensation.threads, 3);
}

TEST(Plan, RefusesOutputsThatHitAnInputOrEachOther) {
  test::TempDir dir;
  test::WriteFile(dir / "a.jpg", {});
  std::filesystem::create_symlink("a.jpg", dir / "link.jpg");

  Options single;
  single.inputs = {dir / "a.jpg"};
  // The same file spelt differently, and below through a symbolic link: paths must be compared by
  // the file they reach.
  single.result = dir / "./a.jpg";
  EXPECT_EQ(PlanError(single), single.result + " would overwrite the input " + dir / "a.jpg");
  single.result = dir / "link.jpg";
  EXPECT_NE(PlanError(single), "");
  single.result = dir / "r.bmp";
  single.ratio = dir / "sub/../r.bmp";
  EXPECT_EQ(PlanError(single), "two results would be written to " + dir / "sub/../r.bmp");
  single.ratio = std::nullopt;
  single.edges = dir / "r.bmp";
  EXPECT_EQ(PlanError(single), "two results would be written to " + dir / "r.bmp");

  Options batch;
  // Both inputs have the stem "a", so their results collide in the one folder.
  batch.inputs = {dir / "a.jpg", dir / "sub/a.bmp"};
  batch.outDir = dir / "out";
  EXPECT_EQ(PlanError(batch), "two results would be written to " + dir / "out/a.shadows.bmp");
  // The first input's result would be a.shadows.bmp, which is the second input.
  batch.inputs = {dir / "a.jpg", dir / "a.shadows.bmp"};
  batch.outDir = dir / "";
  EXPECT_NE(PlanError(batch).find("would overwrite the input"), std::string::npos);
}

}  // namespace
}  // namespace sd::cli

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

  // Above an hour the seconds are dropped: 3725 is 1 h 2 min 5 s.
  const std::pair<double, const char*> durations[] = {
      {0, "0 s"}, {59.4, "59 s"}, {125, "2 min 5 s"}, {3725, "1 h 2 min"}};
  for (const auto& [seconds, expected] : durations) EXPECT_EQ(DurationText(seconds), expected);
}

}  // namespace
}  // namespace sd::cli
