// The analysis in stripes against the analysis of the whole picture, on one
// picture held in memory (so that neither reads a file): the time of each,
// per megapixel, and whether their bytes agree.
//
//   sd_stripes_bench PICTURE STRIPE_ROWS [THREADS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/stripes.h"
#include "analysis/whole_picture.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "picture/row_stream.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves a picture already in memory as a stream of rows, so that the striped analysis is timed
// without disk reads. It holds only a reference: the bitmap must outlive it and be Bgr24, since
// three bytes are copied per pixel.
class PictureRows final : public sd::RowSource {
 public:
  explicit PictureRows(const sd::Bitmap& picture) : picture_(picture) {}
  int Width() const override { return picture_.Width(); }
  int Height() const override { return picture_.Height(); }
  bool HasValidity() const override { return false; }
  void Restart() override { next_ = 0; }
  // Rows are packed without padding, and next_ carries on from one call to the next until Restart,
  // so a caller must not ask for more rows than remain. The validity buffer stays untouched, in
  // line with HasValidity.
  void ReadRows(int count, std::uint8_t* bgr, std::uint8_t*) override {
    for (int r = 0; r < count; ++r, ++next_)
      std::copy_n(picture_.Row(next_), 3 * Width(), bgr + static_cast<std::size_t>(r) * 3 * Width());
  }

 private:
  const sd::Bitmap& picture_;
  int next_ = 0;
};

class KeptMarks final : public sd::RowSink {
 public:
  // Appends one byte per pixel, so rows must arrive from top to bottom to line up with the whole
  // picture's marks. width must be set before the first call: at 0 nothing would be kept.
  void WriteRows(int count, const std::uint8_t* pixels, const std::uint8_t*) override {
    bytes.insert(bytes.end(), pixels, pixels + static_cast<std::size_t>(count) * width);
  }
  void Commit() override {}
  int width = 0;
  std::vector<std::uint8_t> bytes;
};

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sd_stripes_bench PICTURE STRIPE_ROWS [THREADS]\n");
    return 2;
  }
  const sd::Bitmap picture = sd::ToBgr24(sd::LoadPicture(argv[1]));
  sd::AnalysisOptions options;
  options.threads = argc > 3 ? std::atoi(argv[3]) : 0;
  const double megapixels = double(picture.Width()) * picture.Height() / 1e6;

  auto start = Clock::now();
  const sd::RatioResult ratio = sd::RatioImage(picture, options);
  const sd::DetectionResult detection = sd::DetectShadows(picture, ratio.ratio, ratio.colour, options);
  const double whole = Seconds(start);

  PictureRows source(picture);
  KeptMarks marks;
  marks.width = picture.Width();
  sd::StripeSettings settings;
  settings.rows = std::atoi(argv[2]);
  settings.how = options;
  settings.tempDir = std::filesystem::temp_directory_path().string();
  std::string last;
  auto passStart = Clock::now();
  // Prints a pass when it reports 1 or more, then restarts the clock, so work between two passes
  // counts towards the later one.
  settings.progress = [&](const std::string& pass, double done) {
    if (done < 1) return;
    std::printf("  %-24s %7.1f ms\n", pass.c_str(), Seconds(passStart) * 1e3);
    passStart = Clock::now();
  };
  start = Clock::now();
  sd::AnalyseInStripes(source, settings, [&](bool) { return sd::StripeSinks{nullptr, nullptr, nullptr, &marks}; });
  const double striped = Seconds(start);

  // The sizes are compared first because std::equal reads as many marks as bytes holds.
  const bool same = marks.bytes.size() == detection.marks.Size() &&
                    std::equal(marks.bytes.begin(), marks.bytes.end(), detection.marks.Data());
  // For example, 1 s for 20 megapixels prints as 50 ms/MP, and 1.5 s in stripes as 1.50 times.
  std::printf("whole picture %.1f ms/MP, stripes of %d rows %.1f ms/MP: %.2f times; marks %s\n",
              whole * 1e3 / megapixels, settings.rows, striped * 1e3 / megapixels, striped / whole,
              same ? "identical" : "DIFFER");
  return same ? 0 : 1;
}
