#include "app/command_progress.h"

#include <algorithm>

#include "core/error.h"

namespace sd {

// Below this share done the time spent says too little about the time left.
constexpr double kShareBeforeEstimate = 0.02;

CommandProgress::CommandProgress(std::span<const Pass> passes) { Weigh(passes); }

CommandProgress::CommandProgress(std::span<const CompensationStage> stages) { Weigh(stages); }


void CommandProgress::Report(const std::string& pass, double done) {
  if (cancelled_) throw Error("Interrupted");
  const auto share = std::find_if(shares_.begin(), shares_.end(), [&](const Share& s) { return s.name == pass; });
  if (share == shares_.end()) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  pass_ = pass;
  // A pass that is skipped leaves its share behind: the share never falls.
  done_ = std::max(done_, share->before + share->own * std::clamp(done, 0.0, 1.0));
}

Progress CommandProgress::Reporter(const std::shared_ptr<CommandProgress>& progress) {
  return [progress](const std::string& pass, double done) { progress->Report(pass, done); };
}

CommandProgress::Reading CommandProgress::Read() const {
  Reading reading;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    reading.pass = pass_;
    reading.done = std::min(done_, 1.0);
  }
  reading.seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  if (reading.done > kShareBeforeEstimate) {
    reading.secondsLeft = reading.seconds / reading.done * (1 - reading.done);
  }
  return reading;
}

}  // namespace sd
