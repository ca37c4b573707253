#include "cli/options.h"

#include <map>

#include "cli/parse_helpers.h"

namespace sd::cli {
namespace {

constexpr const char* kDescription =
    "Finds the shadows in colour pictures (BMP, JPEG or PNG) and writes the picture with\n"
    "every shadow pixel painted white. A result is written as BMP when its name ends in\n"
    ".bmp, as PNG when it ends in .png (any letter case), else as JPEG.\n"
    "\n"
    "  shadowdetect INPUT -o RESULT [--ratio RATIO] [--mask MASK] [--marks MARKS]\n"
    "  shadowdetect --out-dir DIR [--ratio] [--mask] [--marks] INPUT...\n"
    "  shadowdetect eval --truth TRUTH_DIR [--pred PRED_DIR] PICTURE...\n"
    "      (scores the detection against ground-truth masks; see shadowdetect eval --help)\n"
    "\n"
    "With --out-dir, each INPUT gives DIR/NAME.shadows.bmp, and DIR/NAME.ratio.bmp,\n"
    "NAME.mask.bmp, NAME.marks.bmp when asked for (NAME: the input's name without its\n"
    "extension). Exit status: 0 when every picture succeeded, 1 when any failed,\n"
    "2 for a usage error.";

// Checks the combination of options and, with --out-dir, turns the words
// that --ratio, --mask and --marks took into inputs, keeping their order.
void Settle(const CLI::App& app, const CLI::Option* inputs, std::map<const CLI::Option*, ExtraOutput*> extras,
            Options* options) {
  const bool batch = !options->outDir.empty();
  std::vector<std::string> ordered;
  std::size_t nextInput = 0;
  for (const CLI::Option* option : app.parse_order()) {
    if (option == inputs) {
      ordered.push_back(inputs->results()[nextInput++]);
      continue;
    }
    const auto extra = extras.find(option);
    if (extra == extras.end()) continue;
    const std::string value = option->results().empty() ? "" : option->results()[0];
    *extra->second = value;
    if (batch && !value.empty()) {
      ordered.push_back(value);
      *extra->second = "";
    } else if (!batch && value.empty()) {
      throw UsageError(option->get_name() + " needs a file name, unless --out-dir is given");
    }
  }
  options->inputs = std::move(ordered);
  if (options->inputs.empty()) throw UsageError("no INPUT given");
  if (batch && !options->result.empty()) throw UsageError("-o and --out-dir cannot be used together");
  if (!batch && options->result.empty()) throw UsageError("give -o RESULT for one INPUT, or --out-dir DIR");
  if (!batch && options->inputs.size() > 1) throw UsageError("-o takes one INPUT; use --out-dir DIR for several");
}

}  // namespace

void AddThreadsOption(CLI::App& app, int* threads) {
  app.add_option("--threads", *threads, "Worker threads of the analysis; 0 (the default) uses every core")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
}

std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                        int* exitCode) {
  Options options;
  CLI::App app(kDescription, "shadowdetect");
  app.set_version_flag("--version", "shadowdetect " SD_VERSION, "Print the version and exit");
  std::vector<std::string> inputWords;
  std::string ratio, mask, marks;
  CLI::Option* inputs = app.add_option("INPUT", inputWords, "A picture to analyse")->type_name("PICTURE");
  app.add_option("-o,--output", options.result, "Where the detection picture of the one INPUT goes")
      ->type_name("RESULT");
  app.add_option("--out-dir", options.outDir, "The folder of every result (created when missing)")
      ->type_name("DIR");
  AddThreadsOption(app, &options.threads);
  const auto extra = [&](const char* name, std::string* value, const char* help) {
    return app.add_option(name, *value, help)->expected(0, 1)->type_name("[FILE]");
  };
  const std::map<const CLI::Option*, ExtraOutput*> extras{
      {extra("--ratio", &ratio, "Also write the ratio image (8-bit gray)"), &options.ratio},
      {extra("--mask", &mask, "Also write the shadow mask: 255 for shadow, 0 elsewhere (8-bit gray)"), &options.mask},
      {extra("--marks", &marks, "Also write the final mark codes 0, 1, 2, 255 as gray levels"), &options.marks},
  };
  if (!ParseOrReport(app, argc, argv, out, err, exitCode, [&] { Settle(app, inputs, extras, &options); })) {
    return std::nullopt;
  }
  return options;
}

}  // namespace sd::cli
