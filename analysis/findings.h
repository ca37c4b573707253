// What the passes of the analysis hand each other: each band's step finds
// something in its band (Findings), and the pass's reduction makes of all
// the bands' findings what the later steps need (Decisions). Both go as
// bytes between the processes of a cluster.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/border_pieces.h"
#include "analysis/border_surround.h"
#include "ratio/fast_smooth.h"
#include "shadow/otsu.h"

namespace sd {

// What one band's step found, for the reduction of its pass.
struct Findings {
  WideHistogram histogram{};           // the ratios counted (of the picture, or of the ratio image)
  std::int64_t validPixels = 0;        // the band's pixels with data
  float largestEnergy = kNoEnergyYet;  // the band's largest edge energy
  BorderPieces pieces;                 // the region passes: pieces of regions that cross a border
  BorderSurround::BandRows borderRows;  // the sums across borders: the band's rows
  std::int64_t shadowPixels = 0;       // the final marks: shadow pixels
  // The first pass: the band's pixel where all are alike and without data
  // (AlikeEmptyPixel, empty_bands.h), for an executor that spares them.
  std::optional<std::uint32_t> emptyPixel;
};

// The histograms and pixels with data of the bands' findings, summed.
struct CountedPixels {
  WideHistogram histogram{};
  std::int64_t validPixels = 0;
  void Add(const Findings& found);
};

// What the reductions decided for one band: values per border piece of the
// band, in the order its step found them.
struct BandDecisions {
  std::vector<int> levels;             // the refinement level of its region (-1 none)
  std::vector<int> regions;            // its joined region, of the regions tested across borders
  std::vector<Region> boxes;           // that region's box
  std::vector<std::uint8_t> accepted;  // whether its region was taken back
  // The largest edge energy that a band is known to reach, where above 0:
  // the band's search may start from it (its finding is then the larger of
  // the two), which leaves the largest of all the same and spares the
  // search of flat rows.
  float energyFloor = 0;
};

// What the reductions decided so far, for the whole picture and per band.
struct Decisions {
  std::int64_t validPixels = 0;   // pixels with data
  float mappingThreshold = 0;     // the 95 % point of the ratios
  float energyScale = 0;          // 0.75 times the largest edge energy
  int detectionThreshold = 256;   // the global Otsu threshold of the ratio image
  int borderRegions = 0;          // tested regions that cross a border
  std::int64_t shadowPixels = 0;  // of the final marks
  std::vector<BandDecisions> bands;
};

// The bytes of one band's findings, and back. LoadFindings throws
// std::runtime_error for bytes that SaveFindings did not make for a picture
// `width` pixels wide.
std::string SaveFindings(const Findings& findings);
Findings LoadFindings(std::string_view bytes, int width);

// The bytes of what one band's step needs: the picture's decisions and the
// band's own. Load throws std::runtime_error for bytes Save did not make.
std::string SaveDecisionsFor(const Decisions& decisions, int band);
struct BandInstructions {
  Decisions picture;  // its bands left empty
  BandDecisions band;
};
BandInstructions LoadDecisions(std::string_view bytes);

}  // namespace sd
