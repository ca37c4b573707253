// The command line of shadowdetect, parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "analysis/jobs.h"

namespace sd::cli {

// The run the command line asks for (-o, --out-dir, --ratio, ... fill the
// request's fields), and how it is shown.
struct Options : RunRequest {
  bool quiet = false;    // --quiet: no progress on the terminal
  bool verbose = false;  // --verbose: how each picture used the memory budget, and its passes' times
};

// Parses argv. Returns the options to run with; or prints the help or the
// version to `out` and sets *exitCode to 0, or prints a usage error to `err`
// and sets *exitCode to 2, and returns nullopt.
//
// With --out-dir, --ratio, --mask, --marks, --compensated, --edges and
// --detail take no value, so a word the
// parser gave one of them is an input: `--out-dir out --mask a.jpg b.jpg`
// analyses a.jpg and b.jpg.
std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                        int* exitCode);

}  // namespace sd::cli
