/*
 * Checks how ParseCommandLine turns the words of a command line into Options, or into an exit
 * status with text. The tests go through Parse, which supplies the program name and captures both
 * streams, so nothing is printed and no picture is opened here. A successful parse is judged by
 * the option values. Help, version and usage errors are judged by the exit status and the captured
 * text.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

namespace sd::cli {
namespace {

struct Parsed {
  std::optional<Options> options;
  // Starts at a value that is neither the 0 of help and version nor the 2 of a usage error, so a
  // test expecting one of those fails if ParseCommandLine stores no status.
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Takes the words by value because it puts the program name in front of them, where argv[0]
// belongs. The array has no null pointer at its end, so the parser has to go by the count it is
// given.
Parsed Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "shadowdetect");
  Parsed parsed;
  std::ostringstream out, err;
  parsed.options = ParseCommandLine(static_cast<int>(args.size()), args.data(), out, err, &parsed.exitCode);
  parsed.out = out.str();
  parsed.err = err.str();
  return parsed;
}

TEST(CommandLine, OneInputWithNamedOutputs) {
  // Mixes the two ways of giving a value, as the next word and after an equals sign.
  const Parsed p = Parse({"in.jpg", "-o", "out.bmp", "--mask", "m.jpg", "--marks=k.bmp", "--threads", "3"});
  // ASSERT rather than EXPECT: the lines below dereference the optional, which is empty after a
  // failed parse. The parser's own message is shown as the reason.
  ASSERT_TRUE(p.options) << p.err;
  EXPECT_EQ(p.options->inputs, std::vector<std::string>{"in.jpg"});
  EXPECT_EQ(p.options->result, "out.bmp");
  // An extra output has three states: nullopt when not asked for, a file name when named, and an
  // empty string when asked for as a switch under --out-dir.
  EXPECT_EQ(p.options->ratio, std::nullopt);
  EXPECT_EQ(p.options->mask, "m.jpg");
  EXPECT_EQ(p.options->marks, "k.bmp");
  EXPECT_EQ(p.options->threads, 3);
  EXPECT_EQ(Parse({"in.jpg", "-o", "out.bmp"}).options->threads, 0);
}

TEST(CommandLine, WithAnOutputFolderTheExtrasAreSwitchesAndTheirWordsInputs) {
  // Here --mask comes before --out-dir, so whether a.jpg is its file name or an input depends on a
  // word further on. It must still come out as the first input, with the order of the words kept.
  const Parsed p = Parse({"--mask", "a.jpg", "--out-dir", "out", "b.jpg", "--ratio", "c.jpg", "d.jpg"});
  ASSERT_TRUE(p.options) << p.err;
  // The extra parentheses keep the preprocessor from splitting the braced list at its commas into
  // several macro arguments.
  EXPECT_EQ(p.options->inputs, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg", "d.jpg"}));
  EXPECT_EQ(p.options->outDir, "out");
  EXPECT_EQ(p.options->ratio, "");
  EXPECT_EQ(p.options->mask, "");
  EXPECT_EQ(p.options->marks, std::nullopt);

  const Parsed run = Parse({"--out-dir", "out", "--ratio", "--mask", "x.jpg"});  // the form ./run uses
  ASSERT_TRUE(run.options) << run.err;
  EXPECT_EQ(run.options->inputs, std::vector<std::string>{"x.jpg"});
  EXPECT_EQ(run.options->ratio, "");
}

TEST(CommandLine, CompensationOutputsAndParameters) {
  // The six numbers all differ, so a value stored in the wrong field shows up. A transition of 0
  // is accepted, whereas a ring width of 0 is among the usage errors below.
  const Parsed named = Parse({"in.jpg", "-o", "out.bmp", "--compensated", "c.png", "--edges=e.bmp", "--detail", "d.bmp",
                              "--ring-gap", "1", "--ring-width", "9", "--transition", "0", "--min-ring", "5",
                              "--far-ring", "40", "--max-gain", "2.5"});
  ASSERT_TRUE(named.options) << named.err;
  EXPECT_EQ(named.options->compensated, "c.png");
  EXPECT_EQ(named.options->edges, "e.bmp");
  EXPECT_EQ(named.options->detail, "d.bmp");
  const CompensationOptions& c = named.options->compensation;
  EXPECT_EQ(std::make_tuple(c.ringGap, c.ringWidth, c.transition, c.minRingPixels, c.farRingWidth, c.maxGain),
            std::make_tuple(1, 9, 0, 5, 40, 2.5));

  // Defaults, and with --out-dir the three are switches whose words are inputs.
  const Parsed batch = Parse({"--out-dir", "out", "--edges", "a.jpg", "--compensated", "b.jpg"});
  ASSERT_TRUE(batch.options) << batch.err;
  EXPECT_EQ(batch.options->inputs, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  EXPECT_EQ(batch.options->compensated, "");
  EXPECT_EQ(batch.options->edges, "");
  EXPECT_EQ(batch.options->detail, std::nullopt);
  // Compared with a default-constructed CompensationOptions instead of a number, so the check
  // still holds if the default is changed.
  EXPECT_EQ(batch.options->compensation.ringWidth, CompensationOptions{}.ringWidth);
}

TEST(CommandLine, HelpAndVersionExitZero) {
  const Parsed help = Parse({"--help"});
  EXPECT_FALSE(help.options);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("--out-dir DIR [--ratio] [--mask] [--marks] [--polygons] INPUT..."), std::string::npos);
  const Parsed version = Parse({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "shadowdetect " SD_VERSION ", engine " + std::string(EngineName(RunEngine())) + "\n");
}

TEST(CommandLine, AnyOneOutputWillDoAndRastersTakeBandsAndScale) {
  const Parsed p = Parse({"in.tif", "--mask", "m.tif", "--bands", "4,3,2", "--scale", "0,65535", "--polygons",
                          "p.gpkg", "--min-pixels", "5"});
  ASSERT_TRUE(p.options) << p.err;
  // Without -o the result name stays an empty string; another output is enough for the command
  // line to be accepted.
  EXPECT_EQ(p.options->result, "");
  EXPECT_EQ(p.options->mask, "m.tif");
  EXPECT_EQ(p.options->polygons, "p.gpkg");
  EXPECT_EQ(p.options->minPixels, 5);
  // The bands keep the order in which they were typed, not sorted: 4,3,2 means red from band 4,
  // green from 3 and blue from 2.
  EXPECT_EQ(p.options->raster.bands, (std::array<int, 3>{4, 3, 2}));
  ASSERT_TRUE(p.options->raster.scale);
  EXPECT_EQ(p.options->raster.scale->low, 0);
  EXPECT_EQ(p.options->raster.scale->high, 65535);
  EXPECT_EQ(p.options->method, DetectionMethod::kHueRatio);
  const Parsed automatic = Parse({"in.tif", "--polygons", "p.shp", "--scale", "auto", "--method", "robust"});
  ASSERT_TRUE(automatic.options) << automatic.err;
  // The word auto is stored as no scale at all, unlike 0,65535 above, which fills in both limits.
  EXPECT_FALSE(automatic.options->raster.scale);
  EXPECT_FALSE(automatic.options->raster.bands);
  EXPECT_EQ(automatic.options->method, DetectionMethod::kRobust);
  // The band is accepted together with the robust method; the same option without that method is a
  // usage error.
  const Parsed nir = Parse({"in.tif", "--mask", "m.tif", "--method", "robust", "--nir-band", "4"});
  ASSERT_TRUE(nir.options) << nir.err;
  EXPECT_EQ(nir.options->raster.nirBand, 4);
}

TEST(CommandLine, MaskNodataIsAByteOtherThanTheMasksOwnOrNone) {
  // With no option the value is 3, while none gives nullopt, so leaving the option out and
  // switching nodata off are different. 1 and 254 are the ends of the accepted range.
  const std::pair<std::vector<const char*>, geo::CodesNoData> cases[] = {
      {{}, 3}, {{"--mask-nodata", "1"}, 1}, {{"--mask-nodata", "254"}, 254}, {{"--mask-nodata", "none"}, std::nullopt}};
  for (const auto& [args, value] : cases) {
    std::vector<const char*> all{"a.tif", "--mask", "m.tif"};
    all.insert(all.end(), args.begin(), args.end());
    const Parsed p = Parse(all);
    ASSERT_TRUE(p.options) << p.err;
    EXPECT_EQ(p.options->maskNoData, value);
  }
}

TEST(CommandLine, MemoryBudgetSizes) {
  // Units are powers of 1024 in either case of letter, and a bare number is bytes: 1.5g is 1.5 x
  // 2^30 = 3 x 2^29, and 100KB is 100 x 1024 = 102400. The shifts start from a 64-bit value
  // because 4 << 30 is 2^32, too large for a 32-bit int.
  const std::pair<const char*, std::int64_t> sizes[] = {
      {"512M", std::int64_t{512} << 20}, {"4G", std::int64_t{4} << 30}, {"1.5g", std::int64_t{3} << 29},
      {"64MiB", std::int64_t{64} << 20}, {"100KB", 102400},          {"123456", 123456},
  };
  for (const auto& [text, bytes] : sizes) {
    const Parsed p = Parse({"a.jpg", "--mask", "m.tif", "--memory", text, "--temp-dir", ".", "--quiet"});
    ASSERT_TRUE(p.options) << text << ": " << p.err;
    EXPECT_EQ(p.options->memory, bytes) << text;
    EXPECT_EQ(p.options->tempDir, ".");
    EXPECT_TRUE(p.options->quiet);
  }
  const Parsed defaults = Parse({"a.jpg", "--mask", "m.tif"});
  ASSERT_TRUE(defaults.options);
  EXPECT_EQ(defaults.options->memory, 0);  // the default budget
  EXPECT_FALSE(defaults.options->quiet);
}

TEST(CommandLine, UsageErrorsExitTwo) {
  // Each case pairs the words with a piece of the message they must cause; some pieces are just
  // the option's name, leaving the rest of the wording free. The values sit at or just past a
  // limit where there is one, such as 0 and 255 for --mask-nodata.
  const std::pair<std::vector<const char*>, const char*> cases[] = {
      {{}, "no INPUT given"},
      {{"a.jpg"}, "give -o RESULT or another output (--ratio, --mask, --marks, --polygons, --compensated, --edges, "
                  "--detail) for one INPUT"},
      {{"a.jpg", "--mask", "m.tif", "--bands", "1,2"}, "--bands takes three band numbers R,G,B"},
      {{"a.jpg", "--mask", "m.tif", "--bands", "0,1,2"}, "--bands takes three band numbers R,G,B"},
      {{"a.jpg", "--mask", "m.tif", "--scale", "9,3"}, "--scale takes auto or LOW,HIGH with LOW below HIGH"},
      {{"a.jpg", "--mask", "m.tif", "--scale", "x"}, "--scale takes auto or LOW,HIGH"},
      {{"a.jpg", "--polygons", "p.txt"}, "--polygons writes .gpkg, .geojson, .fgb or .shp files"},
      {{"--out-dir", "d", "--format", "gif", "a.jpg"}, "--format"},
      {{"a.jpg", "b.jpg", "-o", "r.bmp"}, "-o takes one INPUT; use --out-dir DIR for several"},
      {{"a.jpg", "-o", "r.bmp", "--out-dir", "d"}, "-o and --out-dir cannot be used together"},
      {{"a.jpg", "-o", "r.bmp", "--ratio"}, "--ratio needs a file name, unless --out-dir is given"},
      {{"a.jpg", "-o", "r.bmp", "--colour"}, "--colour"},
      {{"a.jpg", "-o"}, "-o"},
      {{"a.jpg", "-o", "r.bmp", "--threads", "-2"}, "--threads"},
      {{"a.jpg", "-o", "r.bmp", "--method", "darkest"}, "--method"},
      {{"a.jpg", "-o", "r.bmp", "--nir-band", "4"}, "--nir-band needs --method robust"},
      {{"a.jpg", "-o", "r.bmp", "--detail"}, "--detail needs a file name, unless --out-dir is given"},
      {{"a.jpg", "-o", "r.bmp", "--ring-width", "0"}, "--ring-width"},
      {{"a.jpg", "-o", "r.bmp", "--max-gain", "0.5"}, "--max-gain"},
      {{"a.jpg", "-o", "r.bmp", "--memory", "lots"}, "--memory takes a size such as 512M or 4G, not lots"},
      {{"a.jpg", "-o", "r.bmp", "--memory", "0"}, "--memory takes a size"},
      {{"a.jpg", "-o", "r.bmp", "--temp-dir", "/nonexistent-folder"}, "--temp-dir"},
      {{"a.jpg", "--mask", "m.tif", "--mask-nodata", "0"},
       "--mask-nodata takes a value from 1 to 254 (0 and 255 are the mask's lit and shadow pixels) or none, not 0"},
      {{"a.jpg", "--mask", "m.tif", "--mask-nodata", "255"}, "--mask-nodata takes a value from 1 to 254"},
      {{"a.jpg", "--mask", "m.tif", "--mask-nodata", "3x"}, "--mask-nodata takes a value from 1 to 254"},
  };
  for (const auto& [args, message] : cases) {
    const Parsed p = Parse(args);
    EXPECT_FALSE(p.options);
    EXPECT_EQ(p.exitCode, 2);
    // Searching backwards from position 0 can match only at the very start, so the message has to
    // begin with the program name. The piece looked for next may stand anywhere.
    EXPECT_EQ(p.err.rfind("shadowdetect: ", 0), 0u) << p.err;
    EXPECT_NE(p.err.find(message), std::string::npos) << p.err;
  }
}

}  // namespace
}  // namespace sd::cli
