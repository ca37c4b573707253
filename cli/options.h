// The command line of shadowdetect, parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "geo/geo_picture.h"
#include "compensate/compensation_options.h"

namespace sd::cli {

// One extra picture a run may write: not asked for (nullopt), asked for
// with a file name, or asked for without one (empty: named after the input
// in the output folder).
using ExtraOutput = std::optional<std::string>;

struct Options {
  std::vector<std::string> inputs;  // in command-line order
  std::string result;               // -o: the detection picture of the one input
  std::string outDir;               // --out-dir: the folder of every result
  ExtraOutput ratio;
  ExtraOutput mask;
  ExtraOutput marks;
  ExtraOutput polygons;           // shadow polygons (.gpkg, .geojson, .fgb, .shp)
  std::int64_t minPixels = 0;     // --min-pixels: smaller regions get no polygon
  std::string format;             // --format of --out-dir results; empty: bmp, tif when georeferenced
  geo::RasterOptions raster;      // --bands, --scale: how GDAL rasters become colour pictures
  ExtraOutput compensated;
  ExtraOutput edges;
  ExtraOutput detail;
  CompensationOptions compensation;  // its threads are those of --threads
  int threads = 0;  // --threads: worker threads of the analysis, 0 = one per core
  std::int64_t memory = 0;  // --memory in bytes, 0 = the default budget
  std::string tempDir;      // --temp-dir; empty = the system's temporary folder
  bool quiet = false;       // --quiet: no progress on the terminal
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
