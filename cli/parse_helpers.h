// What the parsers of shadowdetect and shadowdetect eval share: the usage
// error, the --threads option and the way a failed parse is reported.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "core/analysis_options.h"

namespace sd::cli {

// A combination of options that cannot run; exit status 2.
class UsageError : public CLI::ParseError {
 public:
  explicit UsageError(const std::string& message) : CLI::ParseError("UsageError", message, 2) {}
};

// --threads N (0..1024, 0 = one per core) into *threads.
void AddThreadsOption(CLI::App& app, int* threads);
// --method specified|robust into *method.
void AddMethodOption(CLI::App& app, DetectionMethod* method);

// Parses argv with `app`, then calls `settle` (which may throw UsageError).
// Returns true when the run may go on; else the help, the version or
// "shadowdetect: ERROR" with a hint has been printed and *exitCode is 0 or 2.
template <typename Settle>
bool ParseOrReport(CLI::App& app, int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                   int* exitCode, Settle settle) {
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("shadowdetect: ") + e.what() + "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
    settle();
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e, out, err);
    *exitCode = code == 0 ? 0 : 2;
    return false;
  }
  return true;
}

}  // namespace sd::cli
