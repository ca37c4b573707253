// How a run spends its memory budget: the default budget of the machine,
// and the plan of the stripes within a budget.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "analysis/memory_model.h"

namespace sd {
namespace {

constexpr std::int64_t kMiB = std::int64_t{1} << 20, kGiB = std::int64_t{1} << 30;

// The budget is half the physical memory, held to three quarters of what is available: 8 GiB
// available give 6, not 16. That cap does not go below 256 MiB, yet half the memory still wins
// when it is smaller: 256 MiB of memory give 128.
TEST(MemoryModel, DefaultBudgetIsHalfTheMemoryWithinWhatIsAvailable) {
  const struct {
    std::int64_t physical, available, budget;
  } cases[] = {
      {0, 0, 2 * kGiB},               // the machine does not tell
      {32 * kGiB, 30 * kGiB, 16 * kGiB},
      {32 * kGiB, 0, 16 * kGiB},      // nothing known of what is available
      {32 * kGiB, 8 * kGiB, 6 * kGiB},
      {32 * kGiB, 100 * kMiB, 256 * kMiB},
      {256 * kMiB, 100 * kMiB, 128 * kMiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BudgetFor(c.physical, c.available), c.budget) << c.physical << " physical, " << c.available << " available";
  }
}

// The bytes the lanes need at once. Only when some plane lies in a file is the halo counted, above
// and below each lane's rows: a halo of 134 adds 268 rows a lane, at their own rate per pixel.
double StripesAtWork(const StripePlan& plan, const PlaneShape& shape, int halo) {
  const bool allInMemory = plan.fileBytes == 0;
  const double perPixel = double(allInMemory ? kStepBytesPerPixel : kBandBytesPerPixel);
  const double haloBytes = allInMemory ? 0 : 2.0 * halo * kHaloBytesPerPixel;
  return plan.lanes * (perPixel * plan.rows + haloBytes) * shape.width;
}

std::string Kept(const StripePlan& plan) {
  std::string planes;
  for (const PlaneName plane : kPlaneNames)
    if (Chosen(plan.inMemory, plane)) planes += std::string(planes.empty() ? "" : " ") + std::to_string(int(plane));
  return planes;
}

TEST(MemoryModel, StripesKeepThePlanesAndTheirWorkWithinTheBudget) {
  // The picture has 1.024 billion pixels, so a plane of one byte a pixel takes about 0.95 GiB,
  // more than three quarters of the 1 GiB budget below.
  const PlaneShape gigapixel{32000, 32000, false, false};
  const PlaneShape collared{32000, 32000, true, true, DetectionMethod::kRobust};
  const PlaneShape robust{32000, 32000, false, false, DetectionMethod::kRobust};
  const struct {
    const char* name;
    std::int64_t budget;
    PlaneShape shape;
    int halo, lanes;
    int expectedLanes;
    std::string inMemory;  // PlaneName numbers
  } cases[] = {
      {"every plane in memory, a stripe at work per core", 11 * kGiB, gigapixel, 0, 8, 8, "0 2 3 4 5"},
      {"one core", 11 * kGiB, gigapixel, 0, 1, 1, "0 2 3 4 5"},
      {"the most used plane in half the budget", 4 * kGiB, gigapixel, 0, 8, 8, "5"},
      {"validity and near infrared too", 11 * kGiB, collared, 134, 8, 8, "0 1 3 5 6"},
      {"all but the picture and the validity", 8 * kGiB, collared, 134, 8, 8, "3 5 6"},
      {"only the planes the robust detection uses", 8 * kGiB, robust, 134, 8, 8, "0 3 5"},
      {"too little for any plane", 1 * kGiB, gigapixel, 0, 8, 3, ""},
      {"too little for two stripes at once", 64 * kMiB, gigapixel, 134, 8, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StripePlan plan = PlanStripes(c.budget, c.shape, c.halo, c.lanes);
    EXPECT_EQ(plan.lanes, c.expectedLanes);
    EXPECT_EQ(Kept(plan), c.inMemory);
    EXPECT_GE(plan.rows, 1);
    // Planes and work together may take three quarters of the budget: of 4 GiB, 3.
    EXPECT_LE(plan.memoryBytes + StripesAtWork(plan, c.shape, c.halo), double(c.budget / 4 * 3));
    double all = 0;
    for (const PlaneName plane : kPlaneNames) all += double(c.shape.Bytes(plane));
    // Each plane's bytes are counted once, in memory or in a file.
    EXPECT_EQ(plan.memoryBytes + plan.fileBytes, all);
    // Stripes enough for the lanes to finish together.
    if (plan.lanes > 1) {
      // The division rounds up to the number of stripes. Eight lanes need at least 16, so for
      // 32000 rows a stripe has at most 2133.
      EXPECT_GE((c.shape.height + plan.rows - 1) / plan.rows, 2 * plan.lanes);
    }
  }
}

}  // namespace
}  // namespace sd
