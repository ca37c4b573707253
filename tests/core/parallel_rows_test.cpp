// The row splitters hand every row to exactly one call, whatever the thread
// count, and pass an exception on only after every thread has stopped; the
// threads they reuse run every band beside the others, in nested loops, from
// several callers at once and in a forked child.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/analysis_options.h"
#include "core/parallel_rows.h"

namespace sd {
namespace {

TEST(ParallelRows, EveryRowIsVisitedOnce) {
  struct Case {
    int rows, threads, chunk;
  };
  for (const Case& c : {Case{1, 1, 16}, Case{5, 7, 1}, Case{100, 2, 16}, Case{33, 3, 16}, Case{16, 2, 16},
                        Case{1000, 200, 7}}) {
    std::vector<std::atomic<int>> bandVisits(c.rows), chunkVisits(c.rows);
    ForEachRowBand(c.rows, c.threads, [&](int, int first, int last) {
      for (int r = first; r < last; ++r) ++bandVisits[r];
    });
    ForEachRowChunk(c.rows, c.threads, c.chunk, [&](int worker, int first, int last) {
      EXPECT_LE(last - first, c.chunk);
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
  EXPECT_THROW(ForEachRowChunk(64, 3, 4, [](int, int first, int) {
                 if (first == 20) throw std::runtime_error("row 20");
               }),
               std::runtime_error);
  EXPECT_THROW(ForEachRowBand(64, 3, [](int band, int, int) {
                 if (band == 1) throw std::runtime_error("band 1");
               }),
               std::runtime_error);
}

// Bands that each wait (for at most 10 s) until all have started: true when
// they ran side by side.
bool BandsRunSideBySide(int bands) {
  std::atomic<int> started{0};
  std::atomic<bool> together{true};
  ForEachRowBand(bands, bands, [&](int, int, int) {
    ++started;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (started < bands) {
      if (std::chrono::steady_clock::now() > deadline) {
        together = false;
        return;
      }
      std::this_thread::yield();
    }
  });
  return together;
}

TEST(ParallelRows, BandsRunSideBySideInLoopsAfterLoops) {
  // The second and third loops take the threads the first left idle.
  for (int bands : {4, 4, 9}) EXPECT_TRUE(BandsRunSideBySide(bands)) << bands << " bands";
}

TEST(ParallelRows, NestedLoopsAndSeveralCallersVisitEveryRow) {
  constexpr int kRows = 48;
  const auto nested = [] {
    std::vector<std::atomic<int>> visits(kRows * kRows);
    ForEachRowBand(kRows, 3, [&](int, int first, int last) {
      for (int r = first; r < last; ++r)
        ForEachRowChunk(kRows, 3, 5, [&, r](int, int from, int to) {
          for (int c = from; c < to; ++c) ++visits[r * kRows + c];
        });
    });
    for (const std::atomic<int>& v : visits)
      if (v != 1) return false;
    return true;
  };
  EXPECT_TRUE(nested());
  std::vector<int> results(4, 0);
  std::vector<std::thread> callers;
  for (int k = 0; k < 4; ++k)
    callers.emplace_back([&, k] {
      bool all = true;
      for (int repeat = 0; repeat < 20; ++repeat) all = nested() && all;
      results[k] = all;
    });
  for (std::thread& caller : callers) caller.join();
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(results[k]) << "caller " << k;
}

TEST(ParallelRows, AForkedChildRunsLoopsOfItsOwn) {
  ASSERT_TRUE(BandsRunSideBySide(4));  // the parent has idle workers
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a child waiting for the parent's threads would hang
    _exit(BandsRunSideBySide(4) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

#if !defined(__SANITIZE_ADDRESS__)
// (The address sanitizer's own allocations need the address space that this
// test takes away.)
TEST(ParallelRows, BandsWhoseThreadCannotStartRunOnTheCaller) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);
    std::vector<std::atomic<int>> visits(64);
    // No room left for a thread's stack: every worker fails to start.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (rlim_t{2} << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    ForEachRowBand(64, 4, [&](int, int first, int last) {
      for (int r = first; r < last; ++r) ++visits[r];
    });
    for (const std::atomic<int>& v : visits)
      if (v != 1) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}
#endif

TEST(ThreadCount, DefaultIsTheCoresTheProcessMayRunOn) {
  EXPECT_EQ(ThreadCount(3), 3);
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = ThreadCount(0);
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(ThreadCount(0), CPU_COUNT(&before));
}

}  // namespace
}  // namespace sd
