// Threads for the parallel loops, kept between loops.
#pragma once

namespace sd {

// A task of RunOnWorkers: call(object, index), which must not throw.
struct WorkerTask {
  const void* object;
  void (*call)(const void* object, int index);
};

// Calls task(0) .. task(count - 1) each on a thread of its own, task(count -
// 1) on the caller's, and returns when all have returned. The other threads
// come from the process's idle workers, or are started when none is idle
// (every task runs beside the others, so tasks may wait for each other, and
// a task may itself call RunOnWorkers). Finished workers wait, with every
// signal blocked, for the next loop; they hold nothing of the work they did.
// Starting and ending a thread for each band of each loop would cost a
// small picture's analysis on many threads a large share of its time. A
// worker that cannot be started leaves its task to the caller's thread,
// after its own.
// A worker keeps the CPU affinity of the thread that started it. A child
// process made by fork starts with no workers.
void RunOnWorkers(int count, WorkerTask task);

}  // namespace sd
