/*
 * Turns the words of the eval command into an EvalOptions. Each option is bound to a field of one
 * local struct, which the parser fills in place, so a field whose option is not given keeps the
 * default from EvalOptions. The thread and method options come from shared helpers. The struct is
 * returned only once parsing has succeeded; otherwise the caller gets nullopt and the exit code.
 */
#include "cli/eval_options.h"

#include "cli/parse_helpers.h"

namespace sd::cli {
namespace {

// Shown as the help's introduction. By its formulas, TP/Np = 0.90 and TN/Nn = 0.95 give errors of
// 10 and 5 percent and a BER of 7.5, the mean of the two.
constexpr const char* kDescription =
    "Measures the shadow detection against ground-truth masks with the balanced error rate\n"
    "(BER). Each PICTURE is analysed as shadowdetect does, and its shadow pixels are compared\n"
    "with the mask TRUTH_DIR/STEM.png (or .bmp, .pgm, .jpg, .tif; STEM: the picture's file name\n"
    "without its extension, followed by the --truth-suffix). With --pred, the masks\n"
    "PRED_DIR/STEM.* are scored instead, and the pictures themselves are not read.\n"
    "A mask pixel is shadow when its value (the red channel of a colour mask) is greater\n"
    "than the threshold.\n"
    "\n"
    "  shadowdetect eval --truth TRUTH_DIR [--pred PRED_DIR] [--csv FILE] PICTURE...\n"
    "\n"
    "Per picture and for the set (counts summed over the pictures; also the mean of the\n"
    "per-picture BERs), in percent:\n"
    "  shadow error = 100 (1 - TP/Np), non-shadow error = 100 (1 - TN/Nn),\n"
    "  BER = 100 (1 - (TP/Np + TN/Nn) / 2)\n"
    "A figure whose class has no true pixel is undefined. Exit status: 0 when every picture\n"
    "was scored, 1 when any was left out (a missing, unreadable or wrongly sized mask),\n"
    "2 for a usage error.";

}  // namespace

std::optional<EvalOptions> ParseEvalCommandLine(int argc, const char* const* argv, std::ostream& out,
                                                std::ostream& err, int* exitCode) {
  EvalOptions options;
  CLI::App app(kDescription, "shadowdetect eval");
  app.add_option("PICTURE", options.pictures, "A picture to score")->required();
  app.add_option("--truth", options.truthDir, "The folder of the ground-truth masks")
      ->type_name("TRUTH_DIR")
      ->required();
  app.add_option("--truth-suffix", options.truthSuffix, "Appended to STEM in a truth mask's name, e.g. _mask")
      ->type_name("TEXT");
  // Kept in a variable so that --pred-suffix can depend on it: a suffix without --pred is a usage
  // error.
  CLI::Option* pred = app.add_option("--pred", options.predDir, "Score the masks of this folder instead")
                          ->type_name("PRED_DIR");
  app.add_option("--pred-suffix", options.predSuffix, "Appended to STEM in a predicted mask's name")
      ->type_name("TEXT")
      ->needs(pred);
  // Both ends of the range are accepted. The comparison is strict, so at 127 a mask value of 128
  // is shadow and 127 is not.
  app.add_option("--threshold", options.threshold, "A mask value above N is shadow (default 127)")
      ->type_name("N")
      ->check(CLI::Range(0, 255));
  app.add_option("--csv", options.csv, "Also write the table as CSV to FILE")->type_name("FILE");
  AddThreadsOption(app, &options.threads);
  AddMethodOption(app, &options.method);
  if (!ParseOrReport(app, argc, argv, out, err, exitCode, [] {})) return std::nullopt;
  return options;
}

}  // namespace sd::cli
