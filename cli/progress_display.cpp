#include "cli/progress_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <vector>

#include "analysis/plan.h"
#include "analysis/stripe_job.h"
#include "core/sizes.h"

namespace sd::cli {
namespace {

// The passes of the analysis as they are shown, one for each group of
// passes the stripes run together (a stripe run tells each group by its
// first pass, a whole-picture run every pass), then the closing of the
// result files, each with its share of a run's time.
struct PassShare {
  std::string name;
  double share;
};
using ShownPass = std::vector<PassShare>;  // the passes of the group, the first naming it
std::vector<ShownPass> Passes(DetectionMethod method) {
  std::vector<ShownPass> shown;
  for (const std::span<const Pass> group : PassGroups(AnalysisPlan(method))) {
    ShownPass passes;
    for (const Pass& pass : group) passes.push_back({std::string(pass.name), pass.timeShare});
    shown.push_back(std::move(passes));
  }
  shown.push_back({{kFinishingFiles, kFinishingFilesShare}});
  return shown;
}

// Where the pass called `pass` is among the shown passes: the place
// (1-based; 0 for none) of its group, and the share of the whole run done
// at `done` of it.
struct Place {
  int number = 0;
  double runShare = 0;
};
Place PlaceOf(const std::vector<ShownPass>& shown, const std::string& pass, double done) {
  double total = 0;
  for (const ShownPass& group : shown)
    for (const PassShare& p : group) total += p.share;
  double before = 0;
  for (std::size_t g = 0; g < shown.size(); ++g) {
    for (const PassShare& p : shown[g]) {
      if (pass == p.name) return {static_cast<int>(g) + 1, (before + p.share * done) / total};
      before += p.share;
    }
  }
  return {};
}

}  // namespace

void ProgressDisplay::Show(const std::string& pass, double done) {
  const Clock::time_point now = Clock::now();
  // A few times a second at most, and the end of every pass.
  if (done < 1 && now - shown_ < std::chrono::milliseconds(250)) return;
  shown_ = now;
  const std::vector<ShownPass> passes = Passes(method_);
  const auto [number, share] = PlaceOf(passes, pass, done);
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  std::string left;
  if (share > 0.02) left = ", " + DurationText(elapsed / share * (1 - share)) + " left";
  char percent[16];
  std::snprintf(percent, sizeof percent, "%3.0f %%", 100 * done);
  out_ << "\r" << name_ << ": pass " << number << " of " << passes.size() << ", " << pass << " " << percent
       << left << "\x1b[K" << std::flush;
  any_ = true;
}

ProgressDisplay::~ProgressDisplay() {
  if (any_) out_ << "\n" << std::flush;
}

}  // namespace sd::cli
