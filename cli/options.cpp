/*
 * Turns argv into the Options of a run in two stages. First the CLI11 parser fills the fields and
 * a few local strings, and its validators check single values. Then, once the parse has succeeded,
 * a settling step checks combinations, sorts words into inputs and output names, and converts the
 * texts kept for bands, scale, nodata value and memory size. Both stages report a mistake as a
 * CLI::ParseError, so ParseOrReport turns either into a message and exit status 2. The options are
 * bound by reference to locals of ParseCommandLine, which must therefore outlive the parse.
 */
#include "cli/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

#include "analysis/memory_model.h"
#include "cli/parse_helpers.h"
#include "core/engine.h"
#include "core/sizes.h"
#include "geo/shadow_polygons.h"

namespace sd::cli {
namespace {

// Shown by --help as the description of the app. It repeats values that are set in code, such as
// the nodata code 3 (geo::kCodesNoData) and the exit statuses, so a change there has to be made
// here too.
constexpr const char* kDescription =
    "Finds the shadows in colour pictures and writes the picture with every shadow pixel\n"
    "painted white, and any of the other results asked for. BMP, JPEG and PNG pictures are\n"
    "read by the program's own readers (with the georeference of a world file or .aux.xml\n"
    "and the pixels without data of a GDAL .msk file beside them), every other raster\n"
    "through GDAL: GeoTIFF, BigTIFF, COG, VRT mosaics, JPEG 2000, ...\n"
    "A result is written as a Cloud-Optimized GeoTIFF when its name ends in .tif or .tiff,\n"
    "as BMP for .bmp, as PNG for .png (any letter case), else as JPEG; it keeps the input's\n"
    "georeference (a world file and an .aux.xml with the CRS beside a BMP, PNG or JPEG\n"
    "result). --polygons in .geojson are WGS 84 longitude and latitude (RFC 7946), the other\n"
    "polygon formats keep the input's CRS.\n"
    "\n"
    "  shadowdetect INPUT [-o RESULT] [--ratio RATIO] [--mask MASK] [--marks MARKS]\n"
    "                     [--polygons FILE] [--compensated FILE] ...   (at least one output)\n"
    "  shadowdetect --out-dir DIR [--ratio] [--mask] [--marks] [--polygons] INPUT...\n"
    "  shadowdetect eval --truth TRUTH_DIR [--pred PRED_DIR] PICTURE...\n"
    "      (scores the detection against ground-truth masks; see shadowdetect eval --help)\n"
    "\n"
    "With --out-dir, each INPUT gives DIR/NAME.shadows.EXT, and DIR/NAME.ratio.EXT,\n"
    "NAME.mask.EXT, NAME.marks.EXT, NAME.compensated.EXT, NAME.edges.EXT, NAME.detail.EXT,\n"
    "NAME.shadows.gpkg when asked for (NAME: the input's name without its extension; EXT:\n"
    "--format, else bmp, or tif for a georeferenced input). Two inputs of the same NAME are\n"
    "refused before any work.\n"
    "\n"
    "Rasters read through GDAL: bands red, green and blue by their colour interpretation,\n"
    "else bands 1, 2 and 3 (--bands); a one-band raster with a colour table through its\n"
    "table. Samples wider than a byte are brought to 0..255 by one linear map shared by the\n"
    "three bands: v -> clamp(floor((v - LOW) * 255 / (HIGH - LOW) + 0.5), 0, 255), LOW and\n"
    "HIGH from --scale, by default the 0.1 % and 99.9 % points of all valid samples of the\n"
    "three bands. Pixels without data (a nodata value, an alpha band, a mask band, NaN) are\n"
    "left out of the analysis, are never shadow, and stay no data in GeoTIFF results: an\n"
    "internal mask, and in the mask (--mask-nodata), marks, edges and detail the value 3 as\n"
    "their nodata value too.\n"
    "\n"
    "--method robust finds the shadows by each pixel's darkness against the lit surface of\n"
    "its kind around it (12.8 m either side, by a projected georeference's pixel size, else\n"
    "64 pixels), with the light and texture of a cast shadow, and with the near infrared of\n"
    "--nir-band N where the raster has one: for orthophotos with vegetation, water and dark\n"
    "fields, which the default --method specified takes for shadow.\n"
    "\n"
    "--compensated, --edges and --detail add the shadow compensation: each shadow region\n"
    "given the mean and spread of its lit ring; its parameters are the --ring-gap,\n"
    "--ring-width, --transition, --min-ring, --far-ring and --max-gain options.\n"
    "\n"
    "A picture whose analysis does not fit the memory budget (--memory, by default half the\n"
    "physical memory, within three quarters of what is available) is analysed in stripes,\n"
    "several at once, with exactly the same results: its working planes (7 bytes a pixel)\n"
    "stay in memory while the budget holds them, the others go to temporary files under\n"
    "--temp-dir (removed when the run ends, fails or is interrupted), and its results are\n"
    "written stripe by stripe (--verbose tells the plan). On a terminal the passes of every picture are shown on stderr. The\n"
    "automatic --scale of samples wider than a byte goes to stderr as the option that gives\n"
    "it again, for the next tile of the same flight (neither with --quiet).\n"
    "\n"
    "Exit status: 0 when every picture succeeded, 1 when any failed, 2 for a usage error.";

// "R,G,B": three band numbers, each at least 1.
std::array<int, 3> ParseBands(const std::string& text) {
  std::array<int, 3> bands{};
  char end = 0;
  // The final %c converts only when something follows the third number, so exactly 3 conversions
  // mean the whole text was used: "3,2,1" gives 3, "3,2" gives 2 and "3,2,1x" gives 4. The same
  // band may be named more than once; whether the raster has that many bands is not checked here.
  if (std::sscanf(text.c_str(), "%d,%d,%d%c", &bands[0], &bands[1], &bands[2], &end) != 3 || bands[0] < 1 ||
      bands[1] < 1 || bands[2] < 1)
    throw UsageError("--bands takes three band numbers R,G,B (1 is the first band), not " + text);
  return bands;
}

// "auto", or "LOW,HIGH" with LOW below HIGH.
std::optional<geo::SampleRange> ParseScale(const std::string& text) {
  // No range stands for the automatic one, which depends on the picture's samples and so cannot be
  // set here.
  if (text == "auto") return std::nullopt;
  geo::SampleRange range;
  char end = 0;
  // %lf also reads "inf" and "nan", hence the finite checks. Equal ends are refused as well, since
  // the map in the help text divides by HIGH - LOW. As in ParseBands, the extra %c catches
  // trailing characters.
  if (std::sscanf(text.c_str(), "%lf,%lf%c", &range.low, &range.high, &end) != 2 || !std::isfinite(range.low) ||
      !std::isfinite(range.high) || !(range.low < range.high))
    throw UsageError("--scale takes auto or LOW,HIGH with LOW below HIGH, not " + text);
  return range;
}

// "none", or a byte other than the mask's own values 0 and 255.
geo::CodesNoData ParseMaskNoData(const std::string& text) {
  if (text == "none") return std::nullopt;
  int value = 0;
  char end = 0;
  // "3" gives one conversion and passes; "3.5" gives two, because %c takes the point, and is
  // refused. "300" converts but falls outside the range.
  if (std::sscanf(text.c_str(), "%d%c", &value, &end) != 1 || value < 1 || value > 254)
    throw UsageError("--mask-nodata takes a value from 1 to 254 (0 and 255 are the mask's lit and shadow pixels) "
                     "or none, not " + text);
  // The range check above makes this narrowing lossless.
  return static_cast<std::uint8_t>(value);
}

// Checks the combination of options and, with --out-dir, turns the words
// that --ratio, --mask and --marks took into inputs, keeping their order.
void Settle(const CLI::App& app, const CLI::Option* inputs, std::map<const CLI::Option*, ExtraOutput*> extras,
            Options* options) {
  // An empty --out-dir counts as not given. The mode is fixed before the loop because the same
  // word after --mask is a file name in one mode and an input in the other.
  const bool batch = !options->outDir.empty();
  std::vector<std::string> ordered;
  std::size_t nextInput = 0;
  // The parse order has an entry for each positional word, so nextInput walks through the results
  // of INPUT in step with it. Going through the options one by one instead would lose the order
  // between positional words and words taken by --mask and the like.
  for (const CLI::Option* option : app.parse_order()) {
    if (option == inputs) {
      ordered.push_back(inputs->results()[nextInput++]);
      continue;
    }
    const auto extra = extras.find(option);
    // Options such as --threads or --format also appear in the parse order; the parser has already
    // stored their values.
    if (extra == extras.end()) continue;
    // An output given without a word ends up with an empty value here. The field is set either
    // way, which marks the output as asked for; an output not on the command line keeps no value.
    const std::string value = option->results().empty() ? "" : option->results()[0];
    *extra->second = value;
    // With --out-dir the word was an input, so it moves to the list and the field goes back to
    // empty: asked for, with no name of its own. For "--out-dir out --mask a.jpg b.jpg" the list
    // becomes a.jpg, b.jpg.
    if (batch && !value.empty()) {
      ordered.push_back(value);
      *extra->second = "";
    } else if (!batch && value.empty()) {
      throw UsageError(option->get_name() + " needs a file name, unless --out-dir is given");
    }
  }
  options->inputs = std::move(ordered);
  // This can be tested only after the loop, since with --out-dir all inputs may have come from the
  // outputs' words. Without it, "--mask in.jpg" alone ends here, in.jpg having been taken as the
  // mask's name.
  if (options->inputs.empty()) throw UsageError("no INPUT given");
  if (batch && !options->result.empty()) throw UsageError("-o and --out-dir cannot be used together");
  // An output counts by being set, not by its text. With --out-dir none is needed, because the
  // detection picture is written for each input anyway.
  const bool anyOutput = !options->result.empty() ||
                         std::any_of(extras.begin(), extras.end(), [](const auto& e) { return e.second->has_value(); });
  if (!batch && !anyOutput)
    throw UsageError("give -o RESULT or another output (--ratio, --mask, --marks, --polygons, --compensated, "
                     "--edges, --detail) for one INPUT, "
                     "or --out-dir DIR");
  if (!batch && options->inputs.size() > 1) throw UsageError("-o takes one INPUT; use --out-dir DIR for several");
}

}  // namespace

// The bounds are inclusive and are checked during the parse, so a bad count is reported like any
// other usage error.
void AddThreadsOption(CLI::App& app, int* threads) {
  app.add_option("--threads", *threads,
                 "Worker threads of the analysis and of PNG compression; 0 (the default) uses every core the "
                 "process may run on")
      ->type_name("N")
      ->check(CLI::Range(0, 1024));
}

void AddMethodOption(CLI::App& app, DetectionMethod* method) {
  // CLI11 runs the IsMember check before this function, which is why the result of MethodNamed is
  // dereferenced without a test. A new method has to be added to that list and to the type name.
  // When the option is absent the function does not run and *method keeps its default.
  app.add_option_function<std::string>(
         "--method", [method](const std::string& name) { *method = *MethodNamed(name); },
         "The detection: specified (the default: thresholds of the hue-to-intensity ratio and its region "
         "tests) or robust (darkness against the lit surroundings with the light and texture of a shadow; "
         "for orthophotos)")
      ->type_name("specified|robust")
      ->check(CLI::IsMember({std::string(MethodName(DetectionMethod::kHueRatio)),
                             std::string(MethodName(DetectionMethod::kRobust))}));
}

namespace {

// The parameters of the compensation, each with the range that
// CheckCompensationOptions accepts.
void AddCompensationOptions(CLI::App& app, CompensationOptions* compensation) {
  // The type of the range check is deduced from low and high, so both must have the same type.
  // capture_default_str shows the value already held by the field as the default in the help, so
  // the defaults need no second copy here.
  const auto add = [&](const char* name, auto* value, const char* help, auto low, auto high) {
    app.add_option(name, *value, help)->type_name("N")->check(CLI::Range(low, high))->capture_default_str();
  };
  add("--ring-gap", &compensation->ringGap, "Compensation: lit pixels this close to a shadow are not measured", 0, 31);
  add("--ring-width", &compensation->ringWidth, "Compensation: width of the measured ring beyond the gap", 1, 32);
  add("--transition", &compensation->transition,
      "Compensation: pixels on either side of a boundary corrected as far as they are dark", 0, 32);
  // 1 << 30 is 1,073,741,824, the largest power of two that a 32-bit int holds.
  add("--min-ring", &compensation->minRingPixels, "Compensation: fewest ring pixels that can be measured", 1,
      1 << 30);
  add("--far-ring", &compensation->farRingWidth,
      "Compensation: margin of the box measured when the ring is too small", 1, 4096);
  // Double bounds make the range check read the gain as a double, so 2.5 is accepted.
  add("--max-gain", &compensation->maxGain, "Compensation: largest stretch of a region's spread", 1.0, 64.0);
}

}  // namespace

std::optional<Options> ParseCommandLine(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                                        int* exitCode) {
  Options options;
  CLI::App app(kDescription, "shadowdetect");
  // This text is built on each run, not just for --version, so RunEngine is called here every
  // time. main asks EngineChoiceProblem beforehand and stops if there is one.
  app.set_version_flag("--version", "shadowdetect " SD_VERSION ", engine " + std::string(EngineName(RunEngine())),
                       "Print the version and the engine (set by SD_ENGINE) and exit");
  std::vector<std::string> inputWords;
  // scale starts as "auto" so that ParseScale can be called whether or not the option was given;
  // bands stays empty when absent and is then not parsed.
  std::string ratio, mask, marks, polygons, compensated, edges, detail, bands, scale = "auto";
  // INPUT is not marked as required in the parser: with --out-dir the inputs may all have been
  // taken by options such as --mask. Settle makes that check instead.
  CLI::Option* inputs = app.add_option("INPUT", inputWords, "A picture to analyse")->type_name("PICTURE");
  app.add_option("-o,--output", options.result, "Where the detection picture of the one INPUT goes")
      ->type_name("RESULT");
  app.add_option("--out-dir", options.outDir, "The folder of every result (created when missing)")
      ->type_name("DIR");
  AddThreadsOption(app, &options.threads);
  AddMethodOption(app, &options.method);
  // 0 means not given; PositiveNumber refuses a 0 typed by the user, so the two cannot be
  // confused.
  int nirBand = 0;
  app.add_option("--nir-band", nirBand,
                 "With --method robust: the near-infrared band of a raster read through GDAL (1-based; default: "
                 "a band GDAL calls near infrared, if any)")
      ->type_name("N")
      ->check(CLI::PositiveNumber);
  app.add_option("--bands", bands, "The red, green and blue bands of a raster read through GDAL (1-based)")
      ->type_name("R,G,B");
  app.add_option("--scale", scale,
                 "How samples wider than a byte map to 0..255: LOW,HIGH, or auto (the default: the 0.1 % and "
                 "99.9 % points)")
      ->type_name("LOW,HIGH|auto");
  // This default goes through ParseMaskNoData like a typed value, so the constant must lie between
  // 1 and 254. std::to_string widens the byte to an int and so gives its digits, not a character.
  std::string maskNoData = std::to_string(*geo::kCodesNoData);
  app.add_option("--mask-nodata", maskNoData,
                 "What a GeoTIFF mask holds at the pixels without data, also as its nodata value beside its "
                 "internal mask: 1 to 254, or none (the internal mask alone)")
      ->type_name("V|none")
      ->capture_default_str();
  app.add_option("--min-pixels", options.minPixels, "Leave shadow regions of fewer pixels out of --polygons")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber);
  // The comparison is case-sensitive: "TIF" is refused.
  app.add_option("--format", options.format, "The file type of --out-dir results (default: bmp; tif for a "
                                             "georeferenced input)")
      ->type_name("tif|png|bmp|jpg")
      ->check(CLI::IsMember({"tif", "png", "bmp", "jpg"}));
  // expected(0, 1) makes the word optional, and the parser takes the next word if it does not look
  // like an option. It cannot tell a file name from an input, which is left to Settle.
  const auto extra = [&](const char* name, std::string* value, const char* help) {
    return app.add_option(name, *value, help)->expected(0, 1)->type_name("[FILE]");
  };
  // Settle finds an output's field by its option pointer, so an output option missing from this
  // map would be parsed and then ignored. The entries are evaluated from first to last, which also
  // gives their order in the help.
  const std::map<const CLI::Option*, ExtraOutput*> extras{
      {extra("--ratio", &ratio, "Also write the ratio image (8-bit gray)"), &options.ratio},
      {extra("--mask", &mask, "Also write the shadow mask: 255 for shadow, 0 elsewhere (8-bit gray)"), &options.mask},
      {extra("--marks", &marks, "Also write the final mark codes as gray levels: 0 not a candidate, 1 shadow "
                                "candidate, 2 re-accepted shadow, 3 no data, 255 rejected"),
       &options.marks},
      {extra("--polygons", &polygons, "Also write every shadow region as a polygon (.gpkg, .geojson, .fgb, .shp)"),
       &options.polygons},
      {extra("--compensated", &compensated, "Also write the picture with its shadows compensated"),
       &options.compensated},
      {extra("--edges", &edges, "Also write the edges of the shadow regions: 0 on 255 (8-bit gray)"), &options.edges},
      {extra("--detail", &detail, "Also write shadow 255, expansion ring 128, background 0 (8-bit gray)"),
       &options.detail},
  };
  AddCompensationOptions(app, &options.compensation);
  std::string memory;
  app.add_option("--memory", memory,
                 "The most memory a picture's analysis keeps, e.g. 512M or 4G (default: half the physical memory, "
                 "within three quarters of what is available); larger pictures are analysed in stripes")
      ->type_name("SIZE");
  // This folder must exist when the command line is parsed, whereas main creates the one of
  // --out-dir.
  app.add_option("--temp-dir", options.tempDir,
                 "The folder of the temporary planes of a picture analysed in stripes (default: the system's "
                 "temporary folder)")
      ->type_name("DIR")
      ->check(CLI::ExistingDirectory);
  app.add_flag("-q,--quiet", options.quiet, "Show no progress on the terminal");
  app.add_flag("-v,--verbose", options.verbose,
               "Tell how each picture used the memory budget (analysed whole, or in stripes with its planes in "
               "memory or in temporary files), the time of each pass and the temporary bytes written");
  if (!ParseOrReport(app, argc, argv, out, err, exitCode, [&] {
        // Settle has to come first: with "--out-dir out --polygons a.tif" the word a.tif is an
        // input, and the polygon format check below would refuse it if it were still in the field.
        Settle(app, inputs, extras, &options);
        if (!bands.empty()) options.raster.bands = ParseBands(bands);
        if (nirBand > 0) {
          // Refused even for the default method, rather than ignored, so that a band number
          // without effect is noticed.
          if (options.method != DetectionMethod::kRobust) throw UsageError("--nir-band needs --method robust");
          options.raster.nirBand = nirBand;
        }
        options.raster.scale = ParseScale(scale);
        options.maskNoData = ParseMaskNoData(maskNoData);
        if (!memory.empty()) {
          // Without --memory the field keeps its default; text that ParseMemorySize cannot read
          // ends the run instead of falling back to that default.
          const std::optional<std::int64_t> bytes = ParseMemorySize(memory);
          if (!bytes) throw UsageError("--memory takes a size such as 512M or 4G, not " + memory);
          options.memory = *bytes;
        }
        // An empty name means --out-dir, where the file name is made later, so only a name given
        // for a single input is checked.
        if (options.polygons && !options.polygons->empty() && !geo::IsPolygonFormat(*options.polygons))
          throw UsageError("--polygons writes .gpkg, .geojson, .fgb or .shp files, not " + *options.polygons);
      })) {
    // ParseOrReport has already printed the text and set *exitCode; on success *exitCode is left
    // untouched.
    return std::nullopt;
  }
  return options;
}

}  // namespace sd::cli
