// The jobs of a run: where each result of each input goes, and the clashes
// refused before anything is read or written.
#include "analysis/jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/picture/test_files.h"

namespace sd {
namespace {

// Gives the refusal's message, or an empty string when the plan is accepted. The catch names
// sd::PlanError in full because this function hides the type of that name.
std::string PlanError(const RunRequest& options) {
  try {
    PlanJobs(options);
  } catch (const sd::PlanError& e) {
    return e.what();
  }
  return "";
}

TEST(Plan, OutputFolderNamesEachResultAfterItsInput) {
  RunRequest options;
  options.inputs = {"pics/a.jpg", "b.scan.BMP"};
  options.outDir = "out";
  options.mask = "";
  options.marks = "";
  options.compensated = options.edges = options.detail = "";
  options.threads = 3;
  const std::vector<Job> jobs = PlanJobs(options);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].input, "pics/a.jpg");
  // The input's folder and its last extension are dropped: pics/a.jpg becomes a, and b.scan.BMP
  // keeps b.scan.
  EXPECT_EQ(jobs[0].result, "out/a.shadows.bmp");
  EXPECT_EQ(jobs[0].ratio, "");
  EXPECT_EQ(jobs[0].mask, "out/a.mask.bmp");
  EXPECT_EQ(jobs[1].marks, "out/b.scan.marks.bmp");
  EXPECT_EQ(jobs[1].compensated, "out/b.scan.compensated.bmp");
  EXPECT_EQ(jobs[1].edges, "out/b.scan.edges.bmp");
  EXPECT_EQ(jobs[1].detail, "out/b.scan.detail.bmp");
  EXPECT_EQ(jobs[1].compensation.threads, 3);
}

TEST(Plan, RefusesOutputsThatHitAnInputOrEachOther) {
  test::TempDir dir;
  test::WriteFile(dir / "a.jpg", {});
  // The link's target is relative to the link's own folder, so it resolves to the a.jpg just
  // written.
  std::filesystem::create_symlink("a.jpg", dir / "link.jpg");

  RunRequest single;
  single.inputs = {dir / "a.jpg"};
  single.result = dir / "./a.jpg";
  EXPECT_EQ(PlanError(single), single.result + " would overwrite the input " + dir / "a.jpg");
  single.result = dir / "link.jpg";
  EXPECT_NE(PlanError(single), "");
  single.result = dir / "r.bmp";
  // This test makes no folder `sub`, so the clash has to be found without it; the message quotes
  // the path as it was given.
  single.ratio = dir / "sub/../r.bmp";
  EXPECT_EQ(PlanError(single), "two results would be written to " + dir / "sub/../r.bmp");
  // The ratio is dropped first, or its clash with the result would still be there beside the one
  // between edges and result.
  single.ratio = std::nullopt;
  single.edges = dir / "r.bmp";
  EXPECT_EQ(PlanError(single), "two results would be written to " + dir / "r.bmp");

  RunRequest batch;
  batch.outDir = dir / "out";
  const struct {
    std::vector<std::string> inputs;
    std::string error;
  } sameNames[] = {
      {{dir / "a.jpg", dir / "sub/a.bmp"}, dir / "a.jpg and " + dir / "sub/a.bmp" + " would both write their results as " +
                                               dir / "out/a.*" + ": rename one, or give them different --out-dir folders"},
      // Not only where a file would be overwritten: a.mask.tif and a.mask.bmp could not be told apart.
      {{"b.jpg", dir / "a.jpg", "c.jpg", dir / "sub/a.tif"}, dir / "a.jpg and " + dir / "sub/a.tif" + " would both write"},
      {{dir / "a.jpg", dir / "a.jpg"}, dir / "a.jpg is given twice"},
      {{dir / "a.jpg", dir / "sub/../a.jpg"}, dir / "a.jpg and " + dir / "sub/../a.jpg" + " are the same picture"},
  };
  for (const auto& c : sameNames) {
    batch.inputs = c.inputs;
    // Only the start of the message is compared, so a row may give just the part that matters.
    EXPECT_EQ(PlanError(batch).substr(0, c.error.size()), c.error) << PlanError(batch);
  }
  // The results now go to the inputs' own folder, where that of a.jpg would be a.shadows.bmp, the
  // second input.
  batch.inputs = {dir / "a.jpg", dir / "a.shadows.bmp"};
  batch.outDir = dir / "";
  EXPECT_NE(PlanError(batch).find("would overwrite the input"), std::string::npos);
}

}  // namespace
}  // namespace sd
