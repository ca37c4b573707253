// A run of the command line over its jobs, one picture or several at a
// time, and how a failure is reported.
#pragma once

#include <atomic>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/jobs.h"

namespace sd::cli {

// Runs `work` for the picture `name`. A failure (an exception) is reported
// to `err` as "shadowdetect: NAME: message" and gives false.
template <typename Work>
bool RunReportingFailure(const std::string& name, std::ostream& err, Work work) {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    err << "shadowdetect: " << name << ": Out of memory" << std::endl;
  } catch (const std::exception& e) {
    err << "shadowdetect: " << name << ": " << e.what() << std::endl;
  }
  return false;
}

// Runs every job, going on after a failure, which is reported to `err` as
// "shadowdetect: INPUT: message". With `progress`, a line "[i/n] INPUT" goes
// to `err` before each job, and the passes of a picture are shown there
// (not of the pictures analysed side by side). What else goes to `err`
// is told by `telling`. Once `interrupted` (if given) is set, the run stops after
// the stripe or the picture at hand, removing what it was writing, and
// returns 130. Returns the exit status: 0 when every job succeeded, else 1.
// The threads (the jobs' own count, or one per core the process may run on)
// analyse one picture at a time, or, with 8 or more, a picture for every 4
// threads side by side. A picture that fits its share of the memory budget
// (the budget over the pictures analysed at once and one more being
// written) has its results written on a thread of their own while the next
// ones are analysed; a larger one runs alone. The failures are still
// reported in the jobs' order.
struct Telling {
  // The automatic map of a picture's samples wider than a byte, as
  // "INPUT: --scale LOW,HIGH (...)", the option that gives it again.
  bool scale = false;
  // How a picture analysed alone used the memory budget (whole, or its
  // stripes and where their planes went), each pass's time and the bytes
  // of temporary files written (--verbose).
  bool plan = false;
};
int RunJobs(const std::vector<Job>& jobs, std::ostream& err, bool progress,
            const std::atomic<bool>* interrupted = nullptr, Telling telling = {});

}  // namespace sd::cli
