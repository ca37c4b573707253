/*
 * Scores the pictures one after another, collecting the successful scores, then summarises them
 * into one report that feeds both the printed table and the optional CSV file.
 */
#include "cli/eval_run.h"

#include "analysis/score_report.h"
#include "cli/batch_run.h"
#include "core/error.h"
#include "picture/atomic_file.h"

namespace sd::cli {

int RunEval(const EvalOptions& options, std::ostream& out, std::ostream& err, bool progress) {
  int status = 0;
  std::vector<PictureScore> scores;
  const std::size_t count = options.pictures.size();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& picture = options.pictures[i];
    if (progress) err << "[" << i + 1 << "/" << count << "] " << picture << std::endl;
    // The score is appended only after ScorePicture returns, so a failed picture leaves no entry
    // behind.
    const bool scored =
        RunReportingFailure(picture, err, [&] { scores.push_back(ScorePicture(options, picture)); });
    if (!scored) status = 1;
  }
  const EvalReport report = Summarise(std::move(scores));
  out << FormatTable(report) << std::flush;
  if (!options.csv.empty()) {
    try {
      // The table is already printed, so a failed save costs only the CSV file.
      SaveTextFile(options.csv, FormatCsv(report));
    } catch (const Error& e) {
      err << "shadowdetect: " << e.what() << std::endl;
      status = 1;
    }
  }
  return status;
}

}  // namespace sd::cli
