// What a run in stripes refuses before any work, with the sizes it needs:
// for the largest rasters a VRT describes those pass what an int64 holds.
#include "analysis/stripe_job.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/analysis_options.h"
#include "tests/picture/test_files.h"
#include "tests/picture/test_jpeg.h"
#include "tests/picture/test_png.h"

namespace sd {
namespace {

// A VRT of `width` x `height` pixels in three bands with no data behind
// them: nothing is read before the refusals.
void WriteEmptyVrt(const std::string& path, int width, int height) {
  const std::string text = "<VRTDataset rasterXSize=\"" + std::to_string(width) + "\" rasterYSize=\"" +
                           std::to_string(height) +
                           "\"><VRTRasterBand dataType=\"Byte\" band=\"1\"/><VRTRasterBand dataType=\"Byte\" "
                           "band=\"2\"/><VRTRasterBand dataType=\"Byte\" band=\"3\"/></VRTDataset>";
  test::WriteFile(path, test::Bytes(text.begin(), text.end()));
}

std::string RefusalOf(const Job& job, std::int64_t budget = std::int64_t{1} << 30) {
  return test::ErrorOf([&] { RunJobInStripes(job, budget, nullptr); });
}

TEST(StripeJob, RefusalsOfTheLargestRastersGiveTheirTrueSizes) {
  test::TempDir dir;
  const struct {
    int width, height;
    const char* temporary;  // 7 bytes a pixel, as the help says
    const char* memory;     // of --polygons: 12 bytes a pixel and 160 MB
  } cases[] = {{700000000, 2147483647, "9.1 EB", "15.6 EB"}, {715000000, 2000000000, "8.7 EB", "14.9 EB"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Job job;
    job.input = dir / "huge.vrt";
    job.result = dir / "result.tif";
    job.tempDir = dir / "temp";
    std::filesystem::create_directories(job.tempDir);
    WriteEmptyVrt(job.input, c.width, c.height);
    // A budget that holds a stripe of one row of them.
    const std::int64_t budget = std::int64_t{1} << 40;
    const std::string space = RefusalOf(job, budget);
    EXPECT_EQ(space.substr(0, space.find(',')),
              std::string("needs ") + c.temporary + " of temporary space in " + job.tempDir);

    job.polygons = dir / "shadows.gpkg";
    EXPECT_EQ(RefusalOf(job, budget), "the picture of " + std::to_string(c.width) + " x " + std::to_string(c.height) +
                                  " pixels needs " + c.memory +
                                  " for --polygons and the compensation, more than the memory budget of 1.0 TB (see "
                                  "--memory); its -o, --ratio, --mask and --marks results need less");
  }
  // A result its format cannot hold is refused before any work.
  const struct {
    const char* name;
    int width, height;
    const char* reason;
  } results[] = {
      {"result.jpg", 70000, 10, "Picture is too large for a JPEG file: 70000 x 10 pixels (at most 65500 a side)"},
      {"result.bmp", 40000, 40000, "Picture is too large for a BMP file: 40000 x 40000 pixels"}};
  for (const auto& r : results) {
    Job job;
    job.input = dir / "sized.vrt";
    job.result = dir / r.name;
    WriteEmptyVrt(job.input, r.width, r.height);
    EXPECT_EQ(RefusalOf(job), "Cannot write file " + job.result + ": " + r.reason);
  }
  // A picture whose stripe of one row does not fit the budget is refused
  // before any work, the robust detection's halo of rows counted.
  const struct {
    DetectionMethod method;
    const char* needed;
  } oneRow[] = {{DetectionMethod::kHueRatio, "1.6 GB"}, {DetectionMethod::kRobust, "68.1 GB"}};
  for (const auto& w : oneRow) {
    Job job;
    job.input = dir / "long_row.vrt";
    job.result = dir / "result.tif";
    job.method = w.method;
    WriteEmptyVrt(job.input, 40000000, 6);
    EXPECT_EQ(RefusalOf(job), std::string("the picture of 40000000 x 6 pixels needs ") + w.needed +
                                  " for a stripe of one row, more than the memory budget of 1.0 GB (see --memory)");
  }
  // A row wider than the stripes' planes hold is refused as such.
  Job wide;
  wide.input = dir / "wide.vrt";
  wide.result = dir / "result.tif";
  WriteEmptyVrt(wide.input, 2147483647, 10);
  EXPECT_EQ(RefusalOf(wide), "The picture of 2147483647 x 10 pixels is too wide for the analysis in stripes, whose "
                             "rows hold at most 715827879 pixels");
}

// A progressive JPEG holds every coefficient and an interlaced PNG the
// whole picture before their first row: beyond half the budget they are
// refused before any work, however few rows a stripe takes.
TEST(StripeJob, PicturesDecodedWholeBeforeTheirFirstRowMustFitTheBudget) {
  test::TempDir dir;
  constexpr int kSide = 64;
  const test::Bytes samples(std::size_t{3} * kSide * kSide, 128);
  test::PngLayout png;
  png.width = png.height = kSide;
  png.colourType = PNG_COLOR_TYPE_RGB;
  png.rows = samples;
  const struct {
    const char* name;
    test::Bytes file;
    bool refused;
  } cases[] = {
      {"progressive.jpg", test::EncodeJpeg(samples, kSide, kSide, 3, JCS_RGB, true), true},  // 96 blocks: 12 KB
      {"baseline.jpg", test::EncodeJpeg(samples, kSide, kSide, 3, JCS_RGB), false},
      {"interlaced.png", [&] { test::PngLayout p = png; p.interlaced = true; return p.Build(); }(), true},  // 12 KB
      {"plain.png", png.Build(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.input = dir / c.name;
    job.mask = dir / "mask.png";
    job.tempDir = dir / "";
    test::WriteFile(job.input, c.file);
    const std::string error = RefusalOf(job, 20000);
    const std::string refusal = "Cannot read file " + job.input +
                                ": its rows come only once the whole picture is decoded (a progressive JPEG or "
                                "an interlaced PNG), which needs 12.0 KB, more than half the memory budget of "
                                "19.5 KB (see --memory)";
    EXPECT_EQ(error, c.refused ? refusal : "");
  }
}

}  // namespace
}  // namespace sd
