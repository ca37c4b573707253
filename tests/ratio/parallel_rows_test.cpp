// The row splitters hand every row to exactly one call, whatever the thread
// count, and pass an exception on only after every thread has stopped.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "ratio/analysis_options.h"
#include "ratio/parallel_rows.h"

namespace sd {
namespace {

TEST(ParallelRows, EveryRowIsVisitedOnce) {
  struct Case {
    int rows, threads, chunk;
  };
  // The cases cover more threads than rows (5 on 7), a chunk larger than the whole range, and a
  // short last chunk: 33 rows in chunks of 16 leave one row over.
  for (const Case& c : {Case{1, 1, 16}, Case{5, 7, 1}, Case{100, 2, 16}, Case{33, 3, 16}, Case{16, 2, 16},
                        Case{1000, 200, 7}}) {
    // Atomic counters keep the count right even if a faulty split gave one row to two threads.
    std::vector<std::atomic<int>> bandVisits(c.rows), chunkVisits(c.rows);
    ForEachRowBand(c.rows, c.threads, [&](int, int first, int last) {
      for (int r = first; r < last; ++r) ++bandVisits[r];
    });
    ForEachRowChunk(c.rows, c.threads, c.chunk, [&](int worker, int first, int last) {
      EXPECT_LE(last - first, c.chunk);
      // Worker numbers stay within 0..threads - 1, so callers can index per-thread storage with
      // them.
      EXPECT_GE(worker, 0);
      EXPECT_LT(worker, c.threads);
      for (int r = first; r < last; ++r) ++chunkVisits[r];
    });
    for (int r = 0; r < c.rows; ++r) {
      EXPECT_EQ(bandVisits[r], 1) << "band rows " << c.rows << ", row " << r;
      EXPECT_EQ(chunkVisits[r], 1) << "chunk rows " << c.rows << ", row " << r;
    }
  }
}

TEST(ParallelRows, AnExceptionReachesTheCaller) {
  // Chunks of 4 start at multiples of 4, so one of them starts at row 20 and throws.
  EXPECT_THROW(ForEachRowChunk(64, 3, 4, [](int, int first, int) {
                 if (first == 20) throw std::runtime_error("row 20");
               }),
               std::runtime_error);
  EXPECT_THROW(ForEachRowBand(64, 3, [](int band, int, int) {
                 if (band == 1) throw std::runtime_error("band 1");
               }),
               std::runtime_error);
}

TEST(ThreadCount, DefaultIsTheCoresTheProcessMayRunOn) {
  EXPECT_EQ(ThreadCount(3), 3);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // The lowest permitted core need not be core 0, for instance in a container.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = ThreadCount(0);
  // The mask is restored before the result is judged, so later tests get all their cores back.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(ThreadCount(0), CPU_COUNT(&before));
}

}  // namespace
}  // namespace sd
