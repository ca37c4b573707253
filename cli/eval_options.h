// The command line of shadowdetect eval, parsed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/eval_score.h"

namespace sd::cli {

struct EvalOptions {
  std::vector<std::string> pictures;  // in command-line order
  std::string truthDir;               // --truth: the ground-truth masks
  std::string truthSuffix;            // --truth-suffix: after the stem of a truth mask's name
  std::string predDir;                // --pred: existing masks to score; empty: run the detection
  std::string predSuffix;             // --pred-suffix: after the stem of a predicted mask's name
  int threshold = kDefaultMaskThreshold;  // --threshold: a mask value above it is shadow
  std::string csv;                    // --csv: where the table goes as CSV; empty: nowhere
  int threads = 0;                    // --threads: worker threads of the analysis, 0 = one per core
};

// Parses the words after "shadowdetect": argv[0] is "eval". Returns the
// options to run with; or prints the help to `out` and sets *exitCode to 0,
// or prints a usage error to `err` and sets *exitCode to 2, and returns
// nullopt.
std::optional<EvalOptions> ParseEvalCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err, int* exitCode);

}  // namespace sd::cli
