// Working through the regions of a run labelling in parallel (internal to
// shadow/).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "concomp/labelled_runs.h"
#include "core/parallel_rows.h"
#include "shadow/detection_constants.h"
#include "core/plane.h"

namespace sd {

// Calls work(worker, item) once for every item 1..count (a region, a plane
// to make), on up to `threads` threads (worker 0..threads-1 identifies the
// thread, for scratch space), each taking the next item not yet taken: one
// large region does not hold up the others. The calls for different items
// must touch different data.
template <typename Work>
void ForEachItem(int count, int threads, Work work) {
  std::atomic<int> next{1};
  const int workers = std::max(1, std::min(threads, count));
  ForEachRowBand(workers, workers, [&](int worker, int, int) {
    for (int r = next++; r <= count; r = next++) work(worker, r);
  });
}

// Calls work(worker, r) once for every region r of `regions`, as
// ForEachItem does, the regions that hold a large share of the pixels
// first, largest first: one of them taken last would keep one thread busy
// while the others wait. The other regions are taken kRegionBatch at a time,
// so that the threads do not take turns at the shared counter for every
// small region. The threads of a stage then finish close together.
inline constexpr int kRegionBatch = 32;

template <typename Work>
void ForEachRegion(const LabelledRuns& regions, int threads, Work work) {
  const int count = regions.Count();
  std::int64_t total = 0;
  for (int r = 1; r <= count; ++r) total += regions.pixels[r];
  const std::int64_t large = total / (16 * std::max(threads, 1));
  std::vector<int> order;
  order.reserve(static_cast<std::size_t>(count));
  for (int r = 1; r <= count; ++r)
    if (regions.pixels[r] > large) order.push_back(r);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return regions.pixels[a] > regions.pixels[b]; });
  const int largeCount = static_cast<int>(order.size());
  for (int r = 1; r <= count; ++r)
    if (regions.pixels[r] <= large) order.push_back(r);
  const int tasks = largeCount + (count - largeCount + kRegionBatch - 1) / kRegionBatch;
  ForEachItem(tasks, threads, [&](int worker, int task) {
    const int first = task <= largeCount ? task - 1 : largeCount + (task - 1 - largeCount) * kRegionBatch;
    const int last = task <= largeCount ? task : std::min(count, first + kRegionBatch);
    for (int i = first; i < last; ++i) work(worker, order[i]);
  });
}

// The rows of a byte plane or of a picture, `stride` bytes apart, read only.
struct ByteRows {
  const std::uint8_t* data = nullptr;
  std::ptrdiff_t stride = 0;
  const std::uint8_t* operator[](int y) const { return data + y * stride; }
};

// The chroma planes a stage writes for the pixels it reclassifies, both or
// neither: the fast detection keeps no chroma planes, since it shows every
// pixel it takes back white and rejected pixels in the chroma of their
// colour.
struct ChromaPlanes {
  BytePlane* cb = nullptr;
  BytePlane* cr = nullptr;
};

// Gives every pixel of `runs` the mark `code` and the chroma `value` (where
// the chroma planes are given).
inline void PaintRuns(std::span<const Run> runs, BytePlane& mark, ChromaPlanes chroma, std::uint8_t code,
                      Chroma value) {
  for (const Run& run : runs) {
    const std::size_t length = static_cast<std::size_t>(run.last - run.first + 1);
    std::memset(mark[run.y] + run.first, code, length);
    if (chroma.cb) std::memset((*chroma.cb)[run.y] + run.first, value.cb, length);
    if (chroma.cr) std::memset((*chroma.cr)[run.y] + run.first, value.cr, length);
  }
}

// Paints (PaintRuns) the regions whose entry of `accepted` (indexed by
// label) is nonzero.
inline void PaintAccepted(const LabelledRuns& regions, const std::vector<std::uint8_t>& accepted, int threads,
                          BytePlane& mark, ChromaPlanes chroma, std::uint8_t code, Chroma value) {
  ForEachRegion(regions, threads, [&](int, int r) {
    if (accepted[r]) PaintRuns(regions.RunsOf(r), mark, chroma, code, value);
  });
}

}  // namespace sd
