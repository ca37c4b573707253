// shadowdetect eval: finding the masks of each picture, scoring it, and the
// run over all pictures with its table and CSV file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/eval_options.h"
#include "cli/eval_score.h"

namespace sd::cli {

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

// Scores every picture, going on after a failure, which is reported to
// `err` as "shadowdetect: PICTURE: message" and leaves the picture out.
// With `progress`, "[i/n] PICTURE" goes to `err` before each picture. Then
// prints the table to `out` and writes the CSV file when asked for.
// Returns the exit status: 0 when every picture was scored and the CSV
// file written, else 1.
int RunEval(const EvalOptions& options, std::ostream& out, std::ostream& err, bool progress);

}  // namespace sd::cli
