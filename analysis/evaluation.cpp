/*
 * Scores shadow masks against ground truth, one picture at a time, and sums up the set.
 * ScorePicture reads the truth mask, then gets the other side either by running the analysis or by
 * reading a predicted mask, and counts the agreement only once both sizes match. Summarise turns
 * those scores into figures of the whole set. Truth and predicted masks are both looked up through
 * FindMask, so they follow one naming rule.
 */
#include "analysis/evaluation.h"

#include <filesystem>

#include "analysis/jobs.h"
#include "core/error.h"
#include "geo/geo_picture.h"

namespace sd {
namespace {

namespace fs = std::filesystem;

std::string PixelSizeText(const Bitmap& bitmap) {
  return std::to_string(bitmap.Width()) + " x " + std::to_string(bitmap.Height());
}

// The mask `role` ("truth", "predicted") of `picture` in `dir`, read.
Bitmap ReadMaskOf(const std::string& role, const std::string& dir, const std::string& picture,
                const std::string& suffix, std::string* path) {
  const std::optional<std::string> found = FindMask(dir, picture, suffix);
  if (!found) {
    // Nothing was found, so the message shows the first name tried: picture a.jpg with suffix _gt
    // gives DIR/a_gt.png.
    throw Error("Cannot find the " + role + " mask " +
                (fs::path(dir) / (fs::path(picture).stem().string() + suffix + ".png")).string() +
                " (nor .bmp, .pgm, .jpg, .tif)");
  }
  *path = *found;
  try {
    return geo::LoadMaskPicture(*found);
  } catch (const Error& e) {
    throw Error("Cannot read the " + role + " mask " + *found + ": " + e.what());
  }
}

}  // namespace

std::optional<std::string> FindMask(const std::string& dir, const std::string& picture, const std::string& suffix) {
  const fs::path base = fs::path(dir) / (fs::path(picture).stem().string() + suffix);
  for (const char* extension :
       {".png", ".bmp", ".pgm", ".jpg", ".tif", ".tiff", ".PNG", ".BMP", ".PGM", ".JPG", ".TIF", ".TIFF"}) {
    fs::path candidate = base;
    // Appending keeps dots inside the name, where replace_extension would cut at the last one:
    // x.y.jpg with suffix _gt gives x.y_gt.png.
    candidate += extension;
    std::error_code ignored;
    // With an error code, a folder that cannot be read counts as no match instead of throwing.
    if (fs::is_regular_file(candidate, ignored)) return candidate.string();
  }
  return std::nullopt;
}

PictureScore ScorePicture(const EvalOptions& options, const std::string& picture) {
  std::string truthPath;
  // Reading the truth first lets a missing mask fail before the costly analysis starts.
  const Bitmap truthMask = ReadMaskOf("truth", options.truthDir, picture, options.truthSuffix, &truthPath);
  BytePlane predicted;
  if (options.predDir.empty()) {
    geo::RasterOptions raster;
    raster.nearInfrared = options.method == DetectionMethod::kRobust;
    const AnalysisOptions how{.threads = options.threads, .method = options.method};
    predicted = ShadowFromMarks(AnalyseFile(picture, how, raster).detection.marks);
    if (predicted.Width() != truthMask.Width() || predicted.Height() != truthMask.Height()) {
      throw Error("The truth mask " + truthPath + " is " + PixelSizeText(truthMask) + " pixels, the picture " +
                  std::to_string(predicted.Width()) + " x " + std::to_string(predicted.Height()));
    }
  } else {
    std::string predPath;
    const Bitmap predMask = ReadMaskOf("predicted", options.predDir, picture, options.predSuffix, &predPath);
    if (predMask.Width() != truthMask.Width() || predMask.Height() != truthMask.Height()) {
      throw Error("The predicted mask " + predPath + " is " + PixelSizeText(predMask) + " pixels, the truth mask " +
                  PixelSizeText(truthMask));
    }
    // The threshold applies to masks read from files; the detection's marks go through
    // ShadowFromMarks without it.
    predicted = ShadowFromMask(predMask, options.threshold);
  }
  PictureScore score;
  score.picture = picture;
  score.width = truthMask.Width();
  score.height = truthMask.Height();
  score.counts = CountAgreement(ShadowFromMask(truthMask, options.threshold), predicted);
  score.figures = FiguresOf(score.counts);
  return score;
}

EvalReport Summarise(std::vector<PictureScore> pictures) {
  EvalReport report;
  std::vector<Figures> each;
  for (const PictureScore& score : pictures) {
    report.total += score.counts;
    each.push_back(score.figures);
  }
  report.pictures = std::move(pictures);
  // Summed counts let a 1000 x 1000 picture weigh 100 times as much as a 100 x 100 one; the mean
  // below starts from per-picture figures instead.
  report.set = FiguresOf(report.total);
  report.mean = MeanOfBers(each);
  return report;
}

}  // namespace sd
