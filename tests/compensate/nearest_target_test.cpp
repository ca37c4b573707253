// The nearest-target search against a search of every pixel, on random
// planes of several densities and shapes, with every thread count.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <tuple>

#include "compensate/nearest_target.h"

namespace sd {
namespace {

// The nearest target of (x, y) by the documented order: distance, |dy|,
// upper first, |dx|, left first.
std::tuple<int, int, int> SearchEveryPixel(const BytePlane& targets, int x, int y, int cap) {
  // Starting at cap + 1 with zero offsets makes every target within the cap compare smaller. With
  // no such target the start value itself is returned: for cap 3 that is distance 4 and offsets 0,
  // 0, which the search under test must report too.
  std::tuple<int, int, int, int, int> best{cap + 1, 0, 0, 0, 0};  // distance, |dy|, dy, |dx|, dx
  for (int ty = 0; ty < targets.Height(); ++ty) {
    for (int tx = 0; tx < targets.Width(); ++tx) {
      if (!targets[ty][tx]) continue;
      const int dx = tx - x, dy = ty - y;
      // Distance is the larger of the two offsets, so dx = -3, dy = 2 lies at 3.
      const int distance = std::max(std::abs(dx), std::abs(dy));
      if (distance > cap) continue;
      // Tuples compare element by element, so the order of the fields is the tie rule. At distance
      // 3, offsets (3, 0) beat (0, 3) because |dy| is 0; signed dy decides only between equal
      // |dy|, where -2 comes before 2.
      best = std::min(best, std::make_tuple(distance, std::abs(dy), dy, std::abs(dx), dx));
    }
  }
  return {std::get<0>(best), std::get<4>(best), std::get<2>(best)};
}

TEST(NearestTarget, MatchesASearchOfEveryPixel) {
  struct Case {
    int width, height, cap;
    double density;
  };
  // Includes planes one pixel wide or high, a cap of 63 beyond both sides of its plane, and
  // densities 0.0 and 1.0.
  const Case cases[] = {
      {37, 23, 1, 0.2}, {37, 23, 3, 0.05}, {40, 31, 8, 0.01}, {29, 17, 63, 0.002},
      {1, 19, 4, 0.1},  {21, 1, 4, 0.1},   {12, 9, 5, 0.0},   {12, 9, 5, 1.0}, {70, 40, 6, 0.03},
  };
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " cap " << c.cap << " density " << c.density);
    BytePlane targets(c.width, c.height);
    std::bernoulli_distribution isTarget(c.density);
    for (std::size_t i = 0; i < targets.Size(); ++i) targets.Data()[i] = isTarget(random);

    const NearestTargets one = FindNearestTargets(targets, c.cap, 1);
    std::map<int, NearestTargets> many;
    for (int threads : {2, 3, 7}) many[threads] = FindNearestTargets(targets, c.cap, threads);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const auto [distance, dx, dy] = SearchEveryPixel(targets, x, y, c.cap);
        for (int threads : {1, 2, 3, 7}) {
          // The thread counts here must match those filled in above: operator[] would insert a new
          // entry for a missing one.
          const NearestTargets& nearest = threads == 1 ? one : many[threads];
          ASSERT_EQ(nearest.Distance(x, y), distance) << x << ", " << y << " on " << threads << " threads";
          ASSERT_EQ(nearest.ColumnOffset(x, y), dx) << x << ", " << y << " on " << threads << " threads";
          ASSERT_EQ(nearest.RowOffset(x, y), dy) << x << ", " << y << " on " << threads << " threads";
        }
      }
    }
  }
}

TEST(NearestTarget, EmptyPlaneIsNoError) { FindNearestTargets(BytePlane(), 3, 2); }

}  // namespace
}  // namespace sd
