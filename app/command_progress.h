// How far a command on the worker thread has come, from the reports of its
// passes (core/progress.h, as the command line gets them): the share of the
// command done, each pass weighted by its share of the time, and the time
// left. The work reports on its thread, the window reads on its own; Cancel
// makes the next report stop the work.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/plan.h"
#include "compensate/compensation_options.h"
#include "core/progress.h"

namespace sd {

class CommandProgress {
 public:
  // The passes the command runs, in their order; none: a command whose
  // progress is not told (its share stays 0).
  explicit CommandProgress(std::span<const Pass> passes = {});
  // The stages of the compensation.
  explicit CommandProgress(std::span<const CompensationStage> stages);

  // The report of the work: `done` (0..1) of the pass called `pass`. Throws
  // sd::Error "Interrupted" once Cancel() has been called.
  void Report(const std::string& pass, double done);
  // A Progress that reports to `progress`, which it keeps alive (cancelled
  // work runs on to its next report after the window has let it go).
  static Progress Reporter(const std::shared_ptr<CommandProgress>& progress);
  void Cancel() { cancelled_ = true; }
  // Whether the command tells its passes (else only its time is known).
  bool Measured() const { return !shares_.empty(); }

  // What the window shows: the pass last reported (empty before the first
  // report), the share of the command done (0..1), the seconds since the
  // start, and the seconds left once a few percent are done.
  struct Reading {
    std::string pass;
    double done = 0;
    double seconds = 0;
    std::optional<double> secondsLeft;
  };
  Reading Read() const;

 private:
  using Clock = std::chrono::steady_clock;
  // The steps (passes or stages: a name and a time share each), each its
  // share of the whole.
  template <typename Step>
  void Weigh(std::span<const Step> steps) {
    double total = 0;
    for (const Step& step : steps) total += step.timeShare;
    double before = 0;
    for (const Step& step : steps) {
      const double own = total > 0 ? step.timeShare / total : 1.0 / static_cast<double>(steps.size());
      shares_.push_back({std::string(step.name), before, own});
      before += own;
    }
  }
  struct Share {
    std::string name;
    double before;  // of the passes before it, of the whole
    double own;
  };

  std::vector<Share> shares_;
  Clock::time_point start_ = Clock::now();
  std::atomic<bool> cancelled_{false};
  mutable std::mutex mutex_;
  std::string pass_;
  double done_ = 0;
};

}  // namespace sd
