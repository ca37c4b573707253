// shadowdetect eval: every picture scored, its table and CSV file.
#pragma once

#include <ostream>

#include "analysis/evaluation.h"

namespace sd::cli {

// Scores every picture, going on after a failure, which is reported to
// `err` as "shadowdetect: PICTURE: message" and leaves the picture out.
// With `progress`, "[i/n] PICTURE" goes to `err` before each picture. Then
// prints the table to `out` and writes the CSV file when asked for.
// Returns the exit status: 0 when every picture was scored and the CSV
// file written, else 1.
int RunEval(const EvalOptions& options, std::ostream& out, std::ostream& err, bool progress);

}  // namespace sd::cli
