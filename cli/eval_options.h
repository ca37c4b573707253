// The command line of shadowdetect eval, parsed.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/evaluation.h"

namespace sd::cli {

// Parses the words after "shadowdetect": argv[0] is "eval". Returns the
// options to run with; or prints the help to `out` and sets *exitCode to 0,
// or prints a usage error to `err` and sets *exitCode to 2, and returns
// nullopt.
std::optional<EvalOptions> ParseEvalCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err, int* exitCode);

}  // namespace sd::cli
