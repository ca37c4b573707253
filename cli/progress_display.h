// The progress of a long run on the terminal: one line on stderr, rewritten
// in place, with the pass, its share done and the time left.
#pragma once

#include <chrono>
#include <ostream>
#include <string>

#include "core/analysis_options.h"

namespace sd::cli {

// The share of a run's time of its last pass, kFinishingFiles (see
// Pass::timeShare).
inline constexpr double kFinishingFilesShare = 8;

class ProgressDisplay {
 public:
  // `name`: the picture, at the start of the line.
  ProgressDisplay(std::ostream& out, std::string name, DetectionMethod method = DetectionMethod::kHueRatio)
      : out_(out), name_(std::move(name)), method_(method) {}
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // `done` (0..1) of the pass called `pass`.
  void Show(const std::string& pass, double done);

 private:
  using Clock = std::chrono::steady_clock;

  std::ostream& out_;
  std::string name_;
  DetectionMethod method_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point shown_{};
  bool any_ = false;
};

}  // namespace sd::cli
