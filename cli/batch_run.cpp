// RunJobs: the pictures of a batch analysed a few at a time, each one's
// results written on a thread of their own while the next pictures are
// analysed. Writing mostly waits for the disk (every file is synced before it
// replaces its target), so the analysis loses little to it. The next picture
// is not read ahead as well: the decoder's thread would then compete with the
// analysis's threads for the cores of a small machine. On many cores a small
// picture keeps few threads busy, so several are analysed side by side.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <deque>
#include <future>
#include <optional>

#include "analysis/memory_model.h"
#include "cli/batch_run.h"
#include "cli/progress_display.h"
#include "core/analysis_options.h"
#include "core/error.h"

namespace sd::cli {
namespace {

// A number as the shortest text that reads back as the same double.
std::string ShortestText(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The automatic map of the samples of `job`'s picture, if found, told as
// the option that gives it to the next run (of the next tile of a flight).
void TellScale(std::ostream& err, const Job& job, const std::optional<geo::SampleRange>& scale) {
  if (!scale || job.raster.scale) return;
  err << job.input << ": --scale " << ShortestText(scale->low) << "," << ShortestText(scale->high)
      << " (the 0.1 % and 99.9 % points of its samples)" << std::endl;
}

// How the run used the memory budget, and its passes' times.
void TellPlan(std::ostream& err, const Job& job, const JobSummary& summary) {
  err << job.input << ": " << summary.plan << "\n";
  for (const StripeReport::Group& group : summary.passes.passes) {
    char line[160];
    std::snprintf(line, sizeof line, "  %-24s %8.2f s", group.name.c_str(), group.seconds);
    err << line;
    if (group.lanes > 1) err << ", " << group.lanes << " stripes at once";
    if (group.emptyStripes > 0) err << ", " << group.emptyStripes << " of empty canvas";
    err << "\n";
  }
  if (!summary.passes.passes.empty())
    err << "  temporary files written: " << summary.passes.temporaryBytesWritten << " bytes\n";
  err.flush();
}

// RunJob with its passes shown on `err` where `progress` asks for it, and
// what `telling` asks for.
void RunShowingPasses(const Job& job, std::ostream& err, bool progress, Telling telling,
                      const std::atomic<bool>* interrupted) {
  JobSummary summary;
  {
    std::optional<ProgressDisplay> display;
    if (progress) display.emplace(err, job.input, job.method);
    summary = RunJob(
        job, [&](const std::string& pass, double done) { if (display) display->Show(pass, done); }, interrupted);
  }
  if (telling.scale) TellScale(err, job, summary.automaticScale);
  if (telling.plan) TellPlan(err, job, summary);
}

// Threads that one picture of a batch gets at least when several are
// analysed side by side.
constexpr int kThreadsPerPicture = 4;

// How a batch spreads its threads (--threads N, or one per core the process
// may run on): `pictures` analysed at once, on `threads` threads each;
// several pictures once there are threads for two of kThreadsPerPicture.
struct Lanes {
  int pictures;
  int threads;
};
Lanes LanesFor(const Job& job, std::size_t jobs) {
  const int all = ThreadCount(job.threads);
  const int pictures = static_cast<int>(std::clamp<std::size_t>(all / kThreadsPerPicture, 1, jobs));
  return {pictures, std::max(1, all / pictures)};
}

// The largest picture analysed beside others: the pictures being analysed
// and the one whose results are being written share the budget. A larger
// one runs alone, as a single run would.
std::int64_t OverlapPixels(const Job& job, const Lanes& lanes) {
  const std::int64_t budget = job.memory > 0 ? job.memory : DefaultMemoryBudget();
  return std::min(kMaxPixels, WholePicturePixels(budget, job.Compensates(), UsesGdal(job)) / (lanes.pictures + 1));
}

template <typename Work>
std::exception_ptr Attempt(Work work) {
  try {
    work();
    return nullptr;
  } catch (...) {
    return std::current_exception();
  }
}

// One picture's analysis beside the others: its results, its failure, or
// that it must run alone.
struct Analysed {
  std::optional<Analysis> analysis;
  std::exception_ptr failure;
  bool alone = false;
};

// `shown`: the stream that shows its passes, if any.
Analysed AnalyseBeside(const Job& job, const Lanes& lanes, std::ostream* shown) {
  Analysed out;
  try {
    std::optional<ProgressDisplay> display;
    AnalysisOptions how{.threads = lanes.threads, .method = job.method};
    if (shown) {
      display.emplace(*shown, job.input, job.method);
      how.progress = [&](const std::string& pass, double done) { display->Show(pass, done); };
    }
    out.analysis =
        AnalyseLoaded(LoadForAnalysis(job.input, job.raster, OverlapPixels(job, lanes)), how, job.Compensates());
  } catch (const TooLargeError&) {
    out.alone = true;
  } catch (...) {
    out.failure = std::current_exception();
  }
  return out;
}

class Batch {
 public:
  Batch(const std::vector<Job>& jobs, std::ostream& err, bool progress, Telling telling,
        const std::atomic<bool>* interrupted)
      : jobs_(jobs), err_(err), progress_(progress), telling_(telling), interrupted_(interrupted),
        lanes_(LanesFor(jobs.front(), jobs.size())) {}

  int Run() {
    while (next_ < jobs_.size() || !pending_.empty()) {
      while (pending_.size() < static_cast<std::size_t>(lanes_.pictures) && next_ < jobs_.size() && !Interrupted())
        Start();
      if (pending_.empty()) break;
      const std::size_t index = pending_.front().index;
      Analysed analysed = Take();
      FinishWriting();  // the previous picture's failure is told before this one's
      if (analysed.alone) {
        RunAlone(index);
      } else {
        if (analysed.failure) Report(index, analysed.failure);
        if (analysed.analysis && telling_.scale) TellScale(err_, jobs_[index], analysed.analysis->scale);
        if (analysed.analysis) StartWriting(index, std::move(*analysed.analysis));
      }
      if (Interrupted()) {
        // The pictures analysed beside it have written nothing yet: their
        // analyses are waited for and dropped (one not begun never runs).
        pending_.clear();
        FinishWriting();
        return 130;
      }
    }
    FinishWriting();
    return status_;
  }

 private:
  struct Pending {
    std::size_t index;
    std::future<Analysed> analysed;
  };

  bool Interrupted() const { return interrupted_ && interrupted_->load(); }

  void Start() {
    const std::size_t index = next_++;
    const Job& job = jobs_[index];
    if (progress_) err_ << "[" << index + 1 << "/" << jobs_.size() << "] " << job.input << std::endl;
    // One picture at a time is analysed on this thread, when it is taken,
    // its passes shown; those side by side show only their names above.
    const bool alone = lanes_.pictures == 1;
    const auto policy = alone ? std::launch::deferred : std::launch::async;
    std::ostream* shown = alone && progress_ ? &err_ : nullptr;
    pending_.push_back(
        {index, std::async(policy, [&job, lanes = lanes_, shown] { return AnalyseBeside(job, lanes, shown); })});
  }

  Analysed Take() {
    Analysed analysed = pending_.front().analysed.get();
    pending_.pop_front();
    return analysed;
  }

  // The picture `index`, too large to share the memory, run with nothing
  // else in memory, whole or in stripes. The pictures analysed beside it are
  // written first (their memory freed), and what they tell comes after it, in
  // the jobs' order; those that must run alone too run after it.
  void RunAlone(std::size_t index) {
    struct Later {
      std::size_t index;
      std::exception_ptr failure;
      bool alone;
    };
    std::vector<Later> later;
    while (!pending_.empty()) {
      const std::size_t other = pending_.front().index;
      Analysed analysed = Take();
      std::exception_ptr failure = analysed.failure;
      if (analysed.analysis) {
        failure = Attempt([&] { WriteResults(jobs_[other], *analysed.analysis); });
        analysed.analysis.reset();
      }
      later.push_back({other, failure, analysed.alone});
    }
    RunJobAlone(index);
    for (const Later& l : later) {
      if (l.alone) {
        RunJobAlone(l.index);
      } else if (l.failure) {
        Report(l.index, l.failure);
      }
    }
  }

  void RunJobAlone(std::size_t index) {
    if (Interrupted()) return;
    const Job& job = jobs_[index];
    if (const std::exception_ptr failure =
            Attempt([&] { RunShowingPasses(job, err_, progress_, telling_, interrupted_); }))
      Report(index, failure);
  }

  void StartWriting(std::size_t index, Analysis analysis) {
    writing_ = index;
    written_ = std::async(std::launch::async,
                          [&job = jobs_[index], done = std::move(analysis)] { WriteResults(job, done); });
  }

  void Report(std::size_t index, std::exception_ptr failure) {
    if (!RunReportingFailure(jobs_[index].input, err_, [&] { std::rethrow_exception(failure); })) status_ = 1;
  }

  void FinishWriting() {
    if (!written_.valid()) return;
    if (const std::exception_ptr failure = Attempt([&] { written_.get(); })) Report(writing_, failure);
  }

  const std::vector<Job>& jobs_;
  std::ostream& err_;
  bool progress_;
  Telling telling_;
  const std::atomic<bool>* interrupted_;
  Lanes lanes_;
  int status_ = 0;
  std::size_t next_ = 0;         // the next job to start
  std::deque<Pending> pending_;  // analyses started and not taken, in the jobs' order
  std::size_t writing_ = 0;      // the job whose results are being written
  std::future<void> written_;    // valid while they are
};

}  // namespace

int RunJobs(const std::vector<Job>& jobs, std::ostream& err, bool progress, const std::atomic<bool>* interrupted,
            Telling telling) {
  if (jobs.empty()) return 0;
  if (jobs.size() > 1) return Batch(jobs, err, progress, telling, interrupted).Run();
  // One picture has nothing to overlap: its results are written on this
  // thread, whose memory the analysis freed (a writing thread would take
  // fresh memory of its own).
  if (progress) err << "[1/1] " << jobs[0].input << std::endl;
  const bool done =
      RunReportingFailure(jobs[0].input, err, [&] { RunShowingPasses(jobs[0], err, progress, telling, interrupted); });
  if (interrupted && interrupted->load()) return 130;
  return done ? 0 : 1;
}

}  // namespace sd::cli
