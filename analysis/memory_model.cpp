/*
 * Turns a byte budget into sizes of work: how many pixels can be analysed whole, how many rows a
 * stripe or a cluster band gets, and which planes stay in memory. PlanStripes settles the planes
 * first, then the lanes from what is left, then the rows from each lane's share, so the order of
 * these steps matters. It counts bytes as doubles and clamps the lanes and rows before they become
 * int.
 */
#include "analysis/memory_model.h"

#include <algorithm>
#include <array>

#include "core/machine.h"

namespace sd {
namespace {

constexpr std::int64_t kGiB = std::int64_t{1} << 30;

}  // namespace

std::int64_t BudgetFor(std::int64_t physical, std::int64_t available) {
  if (physical <= 0) return 2 * kGiB;
  const std::int64_t half = physical / 2;
  // With 16 GiB physical and 4 GiB available, half is 8 GiB and three quarters of the available is
  // 3 GiB, so the budget is 3 GiB.
  const std::int64_t free = available > 0 ? std::max(kGiB / 4, available / 4 * 3) : half;
  return std::min(half, free);
}

std::int64_t DefaultMemoryBudget() { return BudgetFor(PhysicalMemoryBytes(), AvailableMemoryBytes()); }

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
  // A 1 GiB budget at 12 bytes a pixel and 160 MiB fixed leaves 864 MiB, or 75,497,472 pixels.
  return std::max<std::int64_t>(0, budget - peak.fixed) / peak.perPixel;
}

namespace {

// The bytes of a stripe of `rows` rows at work, with its halo (none held
// apart where the planes are in memory).
double StripeBytes(int rows, int width, int haloRows, bool planesInMemory = false) {
  if (planesInMemory) return double(kStepBytesPerPixel) * rows * std::max(width, 1);
  return (double(kBandBytesPerPixel) * rows + 2.0 * haloRows * kHaloBytesPerPixel) * std::max(width, 1);
}

// The planes in the order of how often the passes read or write them, a
// byte a pixel: the marks by every region pass, the ratio image by three,
// the lumas and mapped ratios by two or three; the picture, three bytes a
// pixel, by two.
constexpr std::array kMostUsedPlanes = {PlaneName::kMarks, PlaneName::kRatio,    PlaneName::kLuma,   PlaneName::kMapped,
                                        PlaneName::kNir,   PlaneName::kValidity, PlaneName::kPicture};

}  // namespace

StripePlan PlanStripes(std::int64_t budget, const PlaneShape& shape, int haloRows, int lanes) {
  const double working = static_cast<double>(budget / 4 * 3);
  const int height = std::max(shape.height, 1);
  const int laneRows = std::min(kLaneRows, height);
  // Two stripes of kLaneRows for each stripe at work.
  lanes = std::clamp(lanes, 1, std::max(1, height / (2 * laneRows)));
  StripePlan plan;
  double all = 0;
  for (const PlaneName plane : kPlaneNames) all += static_cast<double>(shape.Bytes(plane));
  // When one stripe with its halo already exceeds the working share, the second limit is negative
  // and every plane goes to a file.
  const double planesWithin = all + lanes * StripeBytes(laneRows, shape.width, haloRows, true) <= working
                                  ? all
                                  : std::min(working / 2, working - StripeBytes(laneRows, shape.width, haloRows));
  for (const PlaneName plane : kMostUsedPlanes) {
    const double bytes = static_cast<double>(shape.Bytes(plane));
    if (bytes == 0) continue;
    // A plane that does not fit does not end the search: a smaller one later in the list may still
    // find room.
    const bool fits = plan.memoryBytes + bytes <= planesWithin;
    plan.inMemory[static_cast<int>(plane)] = fits;
    (fits ? plan.memoryBytes : plan.fileBytes) += bytes;
  }
  const bool allInMemory = plan.fileBytes == 0;
  const double forStripes = working - plan.memoryBytes;
  const double oneLane = StripeBytes(laneRows, shape.width, haloRows, allInMemory);
  plan.lanes = static_cast<int>(std::clamp(forStripes / oneLane, 1.0, double(lanes)));
  const double perRow = StripeBytes(1, shape.width, 0, allInMemory);
  // The halo costs the same however many rows a stripe has, so it comes off a lane's share before
  // the division by the cost of a row.
  const double halo = StripeBytes(1, shape.width, haloRows, allInMemory) - perRow;
  const double rows = (forStripes / plan.lanes - halo) / perRow;
  // Rounded up: 2000 rows over 3 lanes give (2000 + 5) / 6 = 334 rows a stripe.
  const int spread = plan.lanes > 1 ? (height + 2 * plan.lanes - 1) / (2 * plan.lanes) : height;
  plan.rows = static_cast<int>(std::clamp(std::min(rows, double(spread)), 1.0, double(height)));
  return plan;
}

double SmallestStripeBytes(int width, int haloRows) {
  return StripeBytes(1, width, haloRows);
}

int ClusterBandRows(std::int64_t memory, int width, int height, int workers, int bandsPerWorker) {
  constexpr std::int64_t kWorkingSetShare = 8;
  const std::int64_t byMemory = memory / (kWorkingSetShare * kBandBytesPerPixel * std::max(width, 1));
  const std::int64_t bands = std::int64_t{bandsPerWorker} * std::max(1, workers);
  // With 20000 rows, 4 workers and 4 bands each, the spread allows 1250 rows; 4 GiB at a width of
  // 10000 would allow 1677, so the band gets 1250.
  const std::int64_t bySpread = (std::int64_t{height} + bands - 1) / bands;
  return static_cast<int>(std::clamp<std::int64_t>(std::min(byMemory, bySpread), 1, std::max(height, 1)));
}

}  // namespace sd
