#include "cli/progress_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "analysis/plan.h"
#include "analysis/stripe_job.h"

namespace sd::cli {
namespace {

// The passes of the analysis in stripes as they are shown, one for each
// group of passes the stripes run together, then the closing of the result
// files, with their shares of a run's time.
struct PassShare {
  std::string name;
  double share;
};
std::vector<PassShare> Passes(DetectionMethod method) {
  std::vector<PassShare> shown;
  for (const std::span<const Pass> group : PassGroups(AnalysisPlan(method))) {
    double share = 0;
    for (const Pass& pass : group) share += pass.timeShare;
    shown.push_back({std::string(group.front().name), share});
  }
  shown.push_back({kFinishingFiles, kFinishingFilesShare});
  return shown;
}

// The place (1-based) of the pass called `pass` among the passes, 0 for
// none.
int PassNumber(const std::vector<PassShare>& passes, const std::string& pass) {
  for (std::size_t i = 0; i < passes.size(); ++i)
    if (pass == passes[i].name) return static_cast<int>(i) + 1;
  return 0;
}

// The share of the whole run done at `done` of the pass called `pass`.
double RunShare(const std::vector<PassShare>& passes, const std::string& pass, double done) {
  double total = 0, before = 0, own = 0;
  bool found = false;
  for (const PassShare& p : passes) {
    total += p.share;
    if (found) continue;
    if (pass == p.name) {
      own = p.share;
      found = true;
    } else {
      before += p.share;
    }
  }
  return found ? (before + own * done) / total : 0;
}

}  // namespace

std::string DurationText(double seconds) {
  const long s = std::lround(std::max(seconds, 0.0));
  char text[48];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld h %ld min", s / 3600, s % 3600 / 60);
  } else if (s >= 60) {
    std::snprintf(text, sizeof text, "%ld min %ld s", s / 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld s", s);
  }
  return text;
}

void ProgressDisplay::Show(const std::string& pass, double done) {
  const Clock::time_point now = Clock::now();
  // A few times a second at most, and the end of every pass.
  if (done < 1 && now - shown_ < std::chrono::milliseconds(250)) return;
  shown_ = now;
  const std::vector<PassShare> passes = Passes(method_);
  const double share = RunShare(passes, pass, done);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string left;
  if (share > 0.02) left = ", " + DurationText(elapsed / share * (1 - share)) + " left";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3.0f %%", 100 * done);
  out_ << "\r" << name_ << ": pass " << PassNumber(passes, pass) << " of " << passes.size() << ", " << pass << " " << percent
       << left << "\x1b[K" << std::flush;
  any_ = true;
}

ProgressDisplay::~ProgressDisplay() {
  if (any_) out_ << "\n" << std::flush;
}

}  // namespace sd::cli
