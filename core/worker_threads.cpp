#include "core/worker_threads.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace sd {
namespace {

// What one RunOnWorkers call waits for. A worker counts down and notifies
// under the mutex, so the caller, which must take the mutex to return, cannot
// leave (and end this object) while a worker still touches it.
struct Completion {
  std::mutex mutex;
  std::condition_variable done;
  int remaining = 0;

  void CountDown() {
    const std::lock_guard<std::mutex> lock(mutex);
    if (--remaining == 0) done.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
  }
};

struct Worker {
  std::binary_semaphore start{0};
  WorkerTask task{};
  int index = 0;
  Completion* completion = nullptr;
};

// The idle workers of the process. It only hands out threads: no task's data
// outlives the task. Never destroyed, so that a loop may still run while the
// process ends; the workers then end with it.
class WorkerThreads {
 public:
  static WorkerThreads& OfProcess() {
    static const bool started = [] {
      // The child of a fork has none of the parent's threads: it starts
      // with an empty list (the old one, perhaps with its mutex held by a
      // thread that is gone, is left as it is).
      pthread_atfork(nullptr, nullptr, [] { current_ = new WorkerThreads; });
      current_ = new WorkerThreads;
      return true;
    }();
    (void)started;
    return *current_;
  }

  // An idle worker, or a new one; null when none can be started (no thread
  // or no memory for one).
  Worker* Take() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        return worker;
      }
    }
    try {
      {
        // Room for every worker in the idle list, so that one going idle
        // never needs memory.
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.reserve(++workers_);
      }
      auto worker = std::make_unique<Worker>();
      std::thread([this, w = worker.get()] { Serve(w); }).detach();
      return worker.release();
    } catch (const std::exception&) {
      return nullptr;
    }
  }

 private:
  void Serve(Worker* worker) {
    // Signals go to the threads that wait for them, never to a worker.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
      worker->start.acquire();
      worker->task.call(worker->task.object, worker->index);
      Completion* completion = worker->completion;
      {
        // Idle again before the caller may return: its next loop finds the
        // worker instead of starting another.
        const std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(worker);
      }
      completion->CountDown();
    }
  }

  static inline WorkerThreads* current_ = nullptr;
  std::mutex mutex_;
  std::vector<Worker*> idle_;
  std::size_t workers_ = 0;  // started or being started
};

}  // namespace

void RunOnWorkers(int count, WorkerTask task) {
  if (count <= 1) {
    if (count == 1) task.call(task.object, 0);
    return;
  }
  WorkerThreads& threads = WorkerThreads::OfProcess();
  Completion completion;
  completion.remaining = count - 1;
  // Tasks 0 .. started - 1 go to workers; should one not start, the caller
  // runs the rest after its own (nothing here allocates, so nothing throws
  // while workers hold this frame).
  int started = 0;
  for (; started + 1 < count; ++started) {
    Worker* worker = threads.Take();
    if (!worker) break;
    worker->task = task;
    worker->index = started;
    worker->completion = &completion;
    worker->start.release();
  }
  for (int index = started; index + 1 < count; ++index) completion.CountDown();
  task.call(task.object, count - 1);
  for (int index = started; index + 1 < count; ++index) task.call(task.object, index);
  completion.Wait();
}

}  // namespace sd
