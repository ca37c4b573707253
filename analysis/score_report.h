// The figures of shadowdetect eval as a table for people and as CSV.
#pragma once

#include <string>

#include "cli/eval_run.h"

namespace sd {

// The aligned table: a header, one row per scored picture (picture, size,
// true and predicted shadow %, BER, shadow error, non-shadow error), a row
// "ALL" with the figures of the summed counts, then a line with the mean of
// the per-picture BERs. Two decimals; an undefined figure reads "undefined".
std::string FormatTable(const EvalReport& report);

// The same rows as CSV under the header
// picture,width,height,truth_shadow_pct,pred_shadow_pct,ber,shadow_error,nonshadow_error
// with a last row "ALL" (its width and height empty). Two decimals; an
// undefined figure is an empty field. Names holding a comma, a quote or a
// line break are quoted.
std::string FormatCsv(const EvalReport& report);

}  // namespace sd
