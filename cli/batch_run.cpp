// RunJobs: one picture after another, each one's results written on a
// thread of their own while the next picture is read and analysed. Writing
// mostly waits for the disk (every file is synced before it replaces its
// target), so the analysis loses little to it: 20 pictures of 2 megapixels
// took 1.44 s instead of 1.55 s on 2 cores. Reading the next picture ahead
// as well made it slower (1.69 s): the decoder's thread then competes with
// the analysis's threads for the cores.
#include <future>
#include <optional>

#include "cli/jobs.h"
#include "picture/error.h"
#include "stripes/memory_plan.h"

namespace sd::cli {
namespace {

// The largest picture whose analysis overlaps the writing of another's
// results: two pictures are in the process at once, so each gets half the
// budget. A larger one runs alone, as a single run would.
std::int64_t OverlapPixels(const Job& job) {
  const std::int64_t budget = job.memory > 0 ? job.memory : DefaultMemoryBudget();
  return std::min(kMaxPixels, WholePicturePixels(budget, job.Compensates(), UsesGdal(job)) / 2);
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

class Batch {
 public:
  Batch(const std::vector<Job>& jobs, std::ostream& err, bool progress, const std::atomic<bool>* interrupted)
      : jobs_(jobs), err_(err), progress_(progress), interrupted_(interrupted) {}

  int Run() {
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      const Job& job = jobs_[i];
      if (progress_) err_ << "[" << i + 1 << "/" << jobs_.size() << "] " << job.input << std::endl;
      std::optional<Analysis> analysis;
      std::exception_ptr failure = Attempt([&] {
        try {
          analysis = AnalyseLoaded(LoadForAnalysis(job.input, job.raster, OverlapPixels(job)), job.threads,
                                   job.Compensates());
        } catch (const TooLargeError&) {
          FinishWriting();  // nothing else in memory while it runs, whole or in stripes
          RunJob(job, progress_ ? &err_ : nullptr, interrupted_);
        }
      });
      FinishWriting();  // the previous picture's failure is told before this one's
      if (failure) Report(job, failure);
      if (analysis) {
        writing_ = i;
        written_ = std::async(std::launch::async, [&job, done = std::move(*analysis)] { WriteResults(job, done); });
      }
      if (interrupted_ && interrupted_->load()) {
        FinishWriting();
        return 130;
      }
    }
    FinishWriting();
    return status_;
  }

 private:
  void Report(const Job& job, std::exception_ptr failure) {
    if (!RunReportingFailure(job.input, err_, [&] { std::rethrow_exception(failure); })) status_ = 1;
  }

  void FinishWriting() {
    if (!written_.valid()) return;
    if (const std::exception_ptr failure = Attempt([&] { written_.get(); })) Report(jobs_[writing_], failure);
  }

  const std::vector<Job>& jobs_;
  std::ostream& err_;
  bool progress_;
  const std::atomic<bool>* interrupted_;
  int status_ = 0;
  std::size_t writing_ = 0;    // the job whose results are being written
  std::future<void> written_;  // valid while they are
};

}  // namespace

int RunJobs(const std::vector<Job>& jobs, std::ostream& err, bool progress, const std::atomic<bool>* interrupted) {
  if (jobs.empty()) return 0;
  if (jobs.size() > 1) return Batch(jobs, err, progress, interrupted).Run();
  // One picture has nothing to overlap: its results are written on this
  // thread, whose memory the analysis freed (a writing thread takes fresh
  // memory of its own: 171 MB at most instead of 163 for 12 megapixels).
  if (progress) err << "[1/1] " << jobs[0].input << std::endl;
  const bool done =
      RunReportingFailure(jobs[0].input, err, [&] { RunJob(jobs[0], progress ? &err : nullptr, interrupted); });
  if (interrupted && interrupted->load()) return 130;
  return done ? 0 : 1;
}

}  // namespace sd::cli
