// Measuring the detection: each picture's shadow mask (the detection's, or
// a predicted mask given) scored against its ground-truth mask, and the
// figures of the set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analysis/mask_scores.h"
#include "core/analysis_options.h"

namespace sd {

// What to score and how.
struct EvalOptions {
  std::vector<std::string> pictures;      // in the order given
  std::string truthDir;                   // the ground-truth masks
  std::string truthSuffix;                // after the stem of a truth mask's name
  std::string predDir;                    // existing masks to score; empty: run the detection
  std::string predSuffix;                 // after the stem of a predicted mask's name
  int threshold = kDefaultMaskThreshold;  // a mask value above it is shadow
  std::string csv;                        // where the table goes as CSV; empty: nowhere
  int threads = 0;                        // worker threads of the analysis, 0 = one per core
  DetectionMethod method = DetectionMethod::kHueRatio;
};

// The path of the mask of the picture `picture` in `dir`: DIR/STEM+SUFFIX
// with the first of the extensions png, bmp, pgm, jpg (lower case, then
// upper case) that names an existing file; STEM is the picture's file name
// without its last extension. Returns nullopt when there is none.
std::optional<std::string> FindMask(const std::string& dir, const std::string& picture, const std::string& suffix);

// The score of one picture.
struct PictureScore {
  std::string picture;  // as given on the command line
  int width = 0;
  int height = 0;
  Counts counts;
  Figures figures;
};

// Scores `picture`: its truth mask against the detection of the picture
// (analysed as shadowdetect does), or against its predicted mask when
// options.predDir is set (the picture itself is then not read).
// Throws sd::Error naming the mask that is missing, unreadable, or of
// another size than the picture (than the truth mask, for a predicted
// mask); throws what the analysis throws, and std::bad_alloc.
PictureScore ScorePicture(const EvalOptions& options, const std::string& picture);

// The scored pictures with the figures of the set.
struct EvalReport {
  std::vector<PictureScore> pictures;
  Counts total;                 // summed over the pictures
  Figures set;                  // of the summed counts
  std::optional<MeanBer> mean;  // of the per-picture BERs
};
EvalReport Summarise(std::vector<PictureScore> pictures);

}  // namespace sd
