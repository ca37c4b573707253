/*
 * Runs one picture through the whole-picture analysis and through the stripes, and compares the
 * bytes of both. Each route fills a Results, so the two can be compared output by output. The
 * whole-picture result is made once, while the stripes run again for each engine and stripe
 * height, each time with one entry of kStorages. Counting the empty stripes uses the same stripe
 * run but keeps only its report.
 */
#include "tests/analysis/stripe_comparison.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"
#include "analysis/stripes.h"
#include "analysis/whole_picture.h"
#include "tests/analysis/row_fixtures.h"
#include "tests/support/engines.h"

namespace sd::testing_stripes {
namespace {

// Rows without padding. The comparisons take ratio, marks and mask as one byte a pixel and
// detection as three.
struct Results {
  std::vector<std::uint8_t> ratio, marks, detection, mask;
};

Results WholeAnalysis(const Bitmap& picture, const ValidityPlane& valid, DetectionMethod method) {
  // The hue ratio method is put together from RatioImage and DetectShadows below; the other
  // methods go through AnalysePicture. Both routes run on one thread.
  if (method != DetectionMethod::kHueRatio) {
    const PictureAnalysis made = AnalysePicture(picture, valid, {.threads = 1, .method = method}, true);
    Results results{RowBytes(made.ratio), {}, RowBytes(made.detection.detection), {}};
    results.marks.assign(made.detection.marks.Data(), made.detection.marks.Data() + made.detection.marks.Size());
    // The expected mask is derived from the marks, 255 for a shadow mark and 0 for the rest, so
    // the mask the stripes write is also checked against the marks.
    for (std::uint8_t mark : results.marks) results.mask.push_back(IsShadowMark(mark) ? 255 : 0);
    return results;
  }
  const RatioResult ratio = RatioImage(picture, valid, {.threads = 1});
  const DetectionResult detection = DetectShadows(picture, ratio.ratio, ratio.colour, valid, {.threads = 1});
  Results results{RowBytes(ratio.ratio), {}, RowBytes(detection.detection), {}};
  results.marks.assign(detection.marks.Data(), detection.marks.Data() + detection.marks.Size());
  for (std::uint8_t mark : results.marks) results.mask.push_back(IsShadowMark(mark) ? 255 : 0);
  return results;
}

// How the stripes keep their planes and run: several at once or one by
// one, the planes in memory, in files or some of each, the source read in
// order or at any row.
struct Storage {
  int lanes;
  std::vector<PlaneName> inMemory;
  bool sourceAnyRows;
};
// The order matters: EmptyStripesOfEachPass takes entry 1 by its index, and ExpectStripesMatch
// rotates through all entries.
const Storage kStorages[] = {
    {1, {}, false},
    {3, {PlaneName::kPicture, PlaneName::kValidity, PlaneName::kMapped, PlaneName::kRatio, PlaneName::kLuma,
         PlaneName::kMarks, PlaneName::kNir},
     true},
    {2, {PlaneName::kMarks, PlaneName::kRatio}, false},
    {4, {PlaneName::kPicture, PlaneName::kLuma}, true},
};

std::string Trace(const Storage& storage) {
  return std::to_string(storage.lanes) + " at once, " + std::to_string(storage.inMemory.size()) +
         " planes in memory, source read " + (storage.sourceAnyRows ? "at any row" : "in order");
}

Results StripeAnalysis(const Bitmap& picture, const ValidityPlane& valid, int rows, const AnalysisOptions& how,
                       const Storage& storage, StripeReport* report = nullptr) {
  BitmapRows source(picture, valid, storage.sourceAnyRows);
  const int width = picture.Width();
  // Each sink needs the bytes of one row to know how much of a block of rows to keep: three a
  // pixel for the detection picture, one for the others.
  KeptRows ratio(width), marks(width), detection(3 * width), mask(width);
  StripeSettings settings;
  settings.rows = rows;
  settings.lanes = storage.lanes;
  for (const PlaneName plane : storage.inMemory) settings.inMemory[static_cast<int>(plane)] = true;
  settings.how = how;
  settings.tempDir = std::filesystem::temp_directory_path().string();
  settings.report = report;
  // The sinks are handed over as pointers to locals of this function, so they are read only after
  // the call has returned.
  AnalyseInStripes(source, settings, [&](bool) { return StripeSinks{&detection, &ratio, &mask, &marks}; });
  return {ratio.bytes, marks.bytes, detection.bytes, mask.bytes};
}

// The first byte where two results differ, as a pixel position.
std::string FirstDifference(const std::vector<std::uint8_t>& expected, const std::vector<std::uint8_t>& actual,
                            int rowBytes) {
  // Unequal sizes are reported first, because the loop indexes both vectors by the length of the
  // expected one.
  if (expected.size() != actual.size()) return "sizes " + std::to_string(expected.size()) + " and " +
                                                std::to_string(actual.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] != actual[i]) {
      // With rows of 9 bytes, index 20 gives row 2 byte 2. In the detection picture the byte
      // counts channels, so byte 7 belongs to pixel 2.
      return "row " + std::to_string(i / rowBytes) + " byte " + std::to_string(i % rowBytes) + ": " +
             std::to_string(expected[i]) + " vs " + std::to_string(actual[i]);
    }
  }
  return "";
}

}  // namespace

void ExpectStripesMatch(const std::string& name, const Bitmap& picture, const ValidityPlane& valid,
                        const std::vector<int>& stripeRows, int threads, DetectionMethod method) {
  const Results whole = WholeAnalysis(picture, valid, method);
  const int width = picture.Width();
  for (const Engine engine : test::FastEngines()) {
    for (std::size_t k = 0; k < stripeRows.size(); ++k) {
      // Each stripe height with another way of keeping the planes, so
      // that every way meets small and large stripes across the cases.
      const int rows = stripeRows[k];
      // The engine's number shifts the choice: for an engine numbered 1, the heights k = 0, 1, 2,
      // 3 take entries 1, 2, 3, 0. A list of fewer than four heights therefore doesn't meet every
      // entry with one engine.
      const Storage& storage = kStorages[(k + static_cast<int>(engine)) % std::size(kStorages)];
      SCOPED_TRACE(name + ", stripes of " + std::to_string(rows) + " rows, " + test::Trace(engine, threads) + ", " +
                   Trace(storage));
      AnalysisOptions how = test::On(engine, threads);
      how.method = method;
      const Results striped = StripeAnalysis(picture, valid, rows, how, storage);
      // An empty string means equal, so a failure prints the first differing position instead of
      // two whole vectors.
      EXPECT_EQ(FirstDifference(whole.ratio, striped.ratio, width), "") << "ratio image";
      EXPECT_EQ(FirstDifference(whole.marks, striped.marks, width), "") << "marks";
      EXPECT_EQ(FirstDifference(whole.detection, striped.detection, 3 * width), "") << "detection";
      EXPECT_EQ(FirstDifference(whole.mask, striped.mask, width), "") << "mask";
    }
  }
}

std::vector<int> EmptyStripesOfEachPass(const Bitmap& picture, const ValidityPlane& valid, int rows,
                                        DetectionMethod method) {
  StripeReport report;
  // Uses the entry with a source readable at any row. The pixel results are dropped; only the
  // report filled through the pointer counts.
  StripeAnalysis(picture, valid, rows, {.method = method}, kStorages[1], &report);
  std::vector<int> empty;
  for (const StripeReport::Group& group : report.passes) empty.push_back(group.emptyStripes);
  return empty;
}

// BitmapRows copies three bytes a pixel whatever the format, so samples are converted to 24 bits
// first.
Bitmap SamplePicture(const std::string& name) { return ToBgr24(LoadPicture(std::string(SD_DATA_DIR) + "/" + name)); }

}  // namespace sd::testing_stripes
