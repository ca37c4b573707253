#include "analysis/memory_model.h"

#include <algorithm>

#include "core/machine.h"

namespace sd {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

}  // namespace

std::int64_t DefaultMemoryBudget() {
  const std::int64_t physical = PhysicalMemoryBytes();
  return physical > 0 ? std::min(2 * kGiB, physical / 4) : 2 * kGiB;
}

PeakMemory WholePicturePeak(bool compensated, bool geospatial) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  if (geospatial) return {compensated ? 19 : 12, 160 * kMiB};
  return {compensated ? 17 : 8, 32 * kMiB};
}

double WholePictureBytes(int width, int height, bool compensated, bool geospatial) {
  const PeakMemory peak = WholePicturePeak(compensated, geospatial);
  return static_cast<double>(peak.fixed) + static_cast<double>(peak.perPixel) * width * static_cast<double>(height);
}

std::int64_t WholePicturePixels(std::int64_t budget, bool compensated, bool geospatial) {
  const PeakMemory peak = WholePicturePeak(compensated, geospatial);
  return std::max<std::int64_t>(0, budget - peak.fixed) / peak.perPixel;
}

int StripeRows(std::int64_t budget, int width, int height, int haloRows) {
  const std::int64_t columns = std::max(width, 1);
  const std::int64_t forRows = budget / 4 * 3 - 2 * std::int64_t{haloRows} * kHaloBytesPerPixel * columns;
  const std::int64_t rows = forRows / (kBandBytesPerPixel * columns);
  return static_cast<int>(std::clamp<std::int64_t>(rows, 1, std::max(height, 1)));
}

double SmallestStripeBytes(int width, int haloRows) {
  return (double(kBandBytesPerPixel) + 2.0 * haloRows * kHaloBytesPerPixel) * std::max(width, 1);
}

int ClusterBandRows(std::int64_t memory, int width, int height, int workers, int bandsPerWorker) {
  constexpr std::int64_t kWorkingSetShare = 8;
  const std::int64_t byMemory = memory / (kWorkingSetShare * kBandBytesPerPixel * std::max(width, 1));
  const std::int64_t bands = std::int64_t{bandsPerWorker} * std::max(1, workers);
  const std::int64_t bySpread = (std::int64_t{height} + bands - 1) / bands;
  return static_cast<int>(std::clamp<std::int64_t>(std::min(byMemory, bySpread), 1, std::max(height, 1)));
}

}  // namespace sd
