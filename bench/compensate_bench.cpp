// Measures the shadow compensation.
//
//   sd_compensate_bench quality PICTURE...   synthetic shadows cast on the sunlit parts of
//                                            each picture; RMSE against the shadow-free truth
//   sd_compensate_bench speed PICTURE        compensation against detection, best of 7 (wall
//                                            clock, and processor time over all threads)
//
// Quality: each picture is analysed; rotated rectangles (12..48 x 20..110
// pixels, any angle) are placed where neither they nor a margin of 10 pixels
// around them hold a detected shadow, nor another rectangle. Each is cast as
// a shadow: its coverage a (4 x 4 samples per pixel, then a 3 x 3 mean: a
// soft edge of one to two pixels) darkens channel c to in * (1 - a (1 - k_c)),
// with k = 0.55 blue, 0.42 green, 0.35 red (skylight is blue, so blue loses
// least), each varied by up to 0.05 per shadow. Inside the true shadows (a >=
// 0.5) the root-mean-square error against the shadow-free picture, over the
// three channels, is printed before compensation, after it with the true
// mask, and after it with the mask that the detection finds in the shadowed
// picture.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "analysis/whole_picture.h"
#include "compensate/compensate.h"
#include "core/plane_memory.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace {

using Clock = std::chrono::steady_clock;

sd::BytePlane DetectedMarks(const sd::Bitmap& picture) {
  const sd::RatioResult ratio = sd::RatioImage(picture);
  return sd::DetectShadows(picture, ratio.ratio, ratio.colour).marks;
}

struct Rectangle {
  double cx, cy, halfWidth, halfLength, angle;
  bool Contains(double x, double y) const {
    const double dx = x - cx, dy = y - cy;
    const double u = dx * std::cos(angle) + dy * std::sin(angle);
    const double v = -dx * std::sin(angle) + dy * std::cos(angle);
    return std::abs(u) <= halfLength && std::abs(v) <= halfWidth;
  }
  int Reach() const { return static_cast<int>(std::ceil(std::hypot(halfWidth, halfLength))) + 2; }
};

// The coverage of every pixel by the cast shadows, soft-edged.
sd::FloatPlane CastCoverage(const sd::Bitmap& picture, const sd::BytePlane& realMarks, std::mt19937& random,
                            std::vector<std::array<double, 3>>& factors, sd::IntPlane& owner) {
  const int width = picture.Width(), height = picture.Height();
  constexpr int kMargin = 10;
  sd::BytePlane taken(width, height);  // real shadows, and rectangles with their margins
  for (std::size_t i = 0; i < taken.Size(); ++i) taken.Data()[i] = sd::IsShadowMark(realMarks.Data()[i]);
  sd::FloatPlane hard(width, height);
  owner = sd::IntPlane(width, height);
  std::uniform_real_distribution<double> unit(0, 1);
  for (int attempt = 0, placed = 0; attempt < 20000 && placed < 60; ++attempt) {
    const Rectangle r{unit(random) * width, unit(random) * height, 6 + unit(random) * 18, 10 + unit(random) * 45,
                      unit(random) * M_PI};
    const int reach = r.Reach() + kMargin;
    const int x0 = static_cast<int>(r.cx) - reach, x1 = static_cast<int>(r.cx) + reach;
    const int y0 = static_cast<int>(r.cy) - reach, y1 = static_cast<int>(r.cy) + reach;
    if (x0 < 0 || y0 < 0 || x1 >= width || y1 >= height) continue;
    bool free = true;
    for (int y = y0; y <= y1 && free; ++y)
      for (int x = x0; x <= x1 && free; ++x) free = !taken[y][x];
    if (!free) continue;
    ++placed;
    const double vary = (unit(random) - 0.5) * 0.1;
    factors.push_back({0.55 + vary, 0.42 + vary, 0.35 + vary});
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        taken[y][x] = 1;
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) inside += r.Contains(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
        hard[y][x] = inside / 16.0f;
        if (inside) owner[y][x] = placed;
      }
    }
  }
  sd::FloatPlane soft(width, height);
  for (int y = 1; y + 1 < height; ++y) {
    for (int x = 1; x + 1 < width; ++x) {
      float sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += hard[y + dy][x + dx];
      soft[y][x] = sum / 9;
      if (!owner[y][x] && sum > 0) {  // the blur reaches a pixel next to a rectangle
        for (int dy = -1; dy <= 1 && !owner[y][x]; ++dy)
          for (int dx = -1; dx <= 1 && !owner[y][x]; ++dx)
            if (hard[y + dy][x + dx] > 0) owner[y][x] = owner[y + dy][x + dx];
      }
    }
  }
  return soft;
}

double RmseInside(const sd::Bitmap& picture, const sd::Bitmap& truth, const sd::BytePlane& mask) {
  double squares = 0;
  long long samples = 0;
  for (int y = 0; y < picture.Height(); ++y) {
    for (int x = 0; x < picture.Width(); ++x) {
      if (!mask[y][x]) continue;
      for (int c = 0; c < 3; ++c) {
        const double d = double(picture.Row(y)[3 * x + c]) - truth.Row(y)[3 * x + c];
        squares += d * d;
        ++samples;
      }
    }
  }
  return samples ? std::sqrt(squares / samples) : 0;
}

int Quality(int count, char** pictures) {
  std::printf("%-40s %7s %8s %8s %8s %8s %9s\n", "picture", "shadows", "pixels", "before", "true", "detected",
              "reduction");
  double totals[3] = {0, 0, 0};
  long long totalPixels = 0;
  for (int i = 0; i < count; ++i) {
    const sd::Bitmap truth = sd::ToBgr24(sd::LoadPicture(pictures[i]));
    std::mt19937 random(2024 + i);
    std::vector<std::array<double, 3>> factors;
    sd::IntPlane owner;
    const sd::FloatPlane coverage = CastCoverage(truth, DetectedMarks(truth), random, factors, owner);

    sd::Bitmap shadowed = truth;
    sd::BytePlane trueMarks(truth.Width(), truth.Height());
    long long pixels = 0;
    for (int y = 0; y < truth.Height(); ++y) {
      for (int x = 0; x < truth.Width(); ++x) {
        const float a = coverage[y][x];
        if (a <= 0) continue;
        const std::array<double, 3>& k = factors[owner[y][x] - 1];
        for (int c = 0; c < 3; ++c) {
          std::uint8_t& value = shadowed.Row(y)[3 * x + c];
          value = static_cast<std::uint8_t>(value * (1 - a * (1 - k[c])) + 0.5);
        }
        if (a >= 0.5f) {
          trueMarks[y][x] = sd::kCandidate;
          ++pixels;
        }
      }
    }
    const double before = RmseInside(shadowed, truth, trueMarks);
    const double withTrue = RmseInside(sd::Compensate(shadowed, trueMarks).compensated, truth, trueMarks);
    const double withDetected =
        RmseInside(sd::Compensate(shadowed, DetectedMarks(shadowed)).compensated, truth, trueMarks);
    std::string name = pictures[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::printf("%-40s %7zu %8lld %8.2f %8.2f %8.2f %8.1f%%\n", name.c_str(), factors.size(), pixels, before,
                withTrue, withDetected, 100 * (1 - withTrue / before));
    // Pooled over the pictures by their shadow pixels.
    totals[0] += before * before * pixels;
    totals[1] += withTrue * withTrue * pixels;
    totals[2] += withDetected * withDetected * pixels;
    totalPixels += pixels;
  }
  const double before = std::sqrt(totals[0] / totalPixels), withTrue = std::sqrt(totals[1] / totalPixels),
               withDetected = std::sqrt(totals[2] / totalPixels);
  std::printf("%-40s %7s %8lld %8.2f %8.2f %8.2f %8.1f%%\n", "ALL", "", totalPixels, before, withTrue, withDetected,
              100 * (1 - withTrue / before));
  std::printf("RMSE inside the true shadows: %.1f %% lower with the true mask (target >= 60 %%), %.1f %% lower with "
              "the detected mask\n",
              100 * (1 - withTrue / before), 100 * (1 - withDetected / before));
  return 0;
}

// The processor time of the whole process (every thread), in seconds.
double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

struct Timing {
  double bestWall = 1e30;       // seconds, the best of the runs
  double leastProcessor = 1e30; // seconds over all threads, the least of the runs: less
                                // disturbed by other work on a shared machine
};

// The first runs of each computation take fresh memory from the kernel,
// which it must clear first; of seven, five or more run on memory that the
// process keeps, as the window and a batch of pictures do.
Timing TimeBestOf7(const std::function<void()>& work) {
  Timing timing;
  for (int i = 0; i < 7; ++i) {
    const auto start = Clock::now();
    const double processorStart = ProcessorSeconds();
    work();
    timing.leastProcessor = std::min(timing.leastProcessor, ProcessorSeconds() - processorStart);
    timing.bestWall = std::min(timing.bestWall, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return timing;
}

int Speed(const char* path) {
  const sd::Bitmap original = sd::ToBgr24(sd::LoadPicture(path));
  const double mp = original.Width() * double(original.Height()) / 1e6;
  const sd::RatioResult ratio = sd::RatioImage(original);
  sd::DetectionResult detection;
  const Timing detect = TimeBestOf7([&] { detection = sd::DetectShadows(original, ratio.ratio, ratio.colour); });
  sd::CompensationResult result;
  const Timing compensate = TimeBestOf7([&] { result = sd::Compensate(original, detection.marks); });
  std::printf("%s: %d x %d (%.2f MP), %d threads\n", path, original.Width(), original.Height(), mp,
              sd::ThreadCount(0));
  std::printf("  shadow detection      %8.1f ms  %6.1f ms/MP  processor %8.1f ms\n", detect.bestWall * 1000,
              detect.bestWall * 1000 / mp, detect.leastProcessor * 1000);
  std::printf("  shadow compensation   %8.1f ms  %6.1f ms/MP  processor %8.1f ms\n", compensate.bestWall * 1000,
              compensate.bestWall * 1000 / mp, compensate.leastProcessor * 1000);
  std::printf("compensation/detection = %.2f (target <= 1), in processor time %.2f\n",
              compensate.bestWall / detect.bestWall, compensate.leastProcessor / detect.leastProcessor);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sd::plane_memory::KeepFreedMemory();  // as shadowdetect and the window do
  try {
    if (argc >= 3 && !std::strcmp(argv[1], "quality")) return Quality(argc - 2, argv + 2);
    if (argc == 3 && !std::strcmp(argv[1], "speed")) return Speed(argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sd_compensate_bench: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: sd_compensate_bench quality PICTURE... | speed PICTURE\n");
  return 2;
}
