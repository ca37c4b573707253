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
    "2 for a usage error.\n"
    "\n"
    "--compensated, --edges and --detail (NAME.compensated.bmp, NAME.edges.bmp,\n"
    "NAME.detail.bmp with --out-dir) add the shadow compensation: each shadow region\n"
    "given the mean and spread of its lit ring; its parameters are the --ring-gap,\n"
    "--ring-width, --transition, --min-ring, --far-ring and --max-gain options.";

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

namespace {

// The parameters of the compensation, each with the range that
// CheckCompensationOptions accepts.
void AddCompensationOptions(CLI::App& app, CompensationOptions* compensation) {
  const auto add = [&](const char* name, auto* value, const char* help, auto low, auto high) {
    app.add_option(name, *value, help)->type_name("N")->check(CLI::Range(low, high))->capture_default_str();
  };
  add("--ring-gap", &compensation->ringGap, "Compensation: lit pixels this close to a shadow are not measured", 0, 31);
  add("--ring-width", &compensation->ringWidth, "Compensation: width of the measured ring beyond the gap", 1, 32);
  add("--transition", &compensation->transition,
      "Compensation: pixels on either side of a boundary corrected as far as they are dark", 0, 32);
  add("--min-ring", &compensation->minRingPixels, "Compensation: fewest ring pixels that can be measured", 1,
      1 << 30);
  add("--far-ring", &compensation->farRingWidth,
      "Compensation: margin of the box measured when the ring is too small", 1, 4096);
  add("--max-gain", &compensation->maxGain, "Compensation: largest stretch of a region's spread", 1.0, 64.0);
}

}  // namespace

std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                        int* exitCode) {
  Options options;
  CLI::App app(kDescription, "shadowdetect");
  app.set_version_flag("--version", "shadowdetect " SD_VERSION, "Print the version and exit");
  std::vector<std::string> inputWords;
  std::string ratio, mask, marks, compensated, edges, detail;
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
      {extra("--compensated", &compensated, "Also write the picture with its shadows compensated"),
       &options.compensated},
      {extra("--edges", &edges, "Also write the edges of the shadow regions: 0 on 255 (8-bit gray)"), &options.edges},
      {extra("--detail", &detail, "Also write shadow 255, expansion ring 128, background 0 (8-bit gray)"),
       &options.detail},
  };
  AddCompensationOptions(app, &options.compensation);
  if (!ParseOrReport(app, argc, argv, out, err, exitCode, [&] { Settle(app, inputs, extras, &options); })) {
    return std::nullopt;
  }
  return options;
}

}  // namespace sd::cli
