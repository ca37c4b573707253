/*
 * Plans the output files of a run and carries the plan out. PlanJobs gives each input a Job with
 * its output names and throws PlanError on a clash, before any picture is analysed. RunJobs then
 * takes the jobs in order, and RunJob analyses each picture and saves what its job names. An empty
 * name means that the output is not wanted.
 */
#include "cli/jobs.h"

#include <filesystem>
#include <map>

#include "cli/shadow_mask.h"
#include "picture/error.h"
#include "picture/picture_file.h"
#include "picture/pixel_rows.h"

namespace sd::cli {
namespace {

namespace fs = std::filesystem;

// The name two paths of the same file share (through links and ".."), as
// far as the file system can tell before the file exists.
std::string SameFileKey(const std::string& path) {
  // Links are resolved for the part of the path that exists, and the rest is normalised as text.
  // If that fails, the whole path is only normalised as text, so "out/../a.bmp" still matches
  // "a.bmp".
  std::error_code error;
  const fs::path key = fs::weakly_canonical(fs::absolute(path, error), error);
  return error ? fs::absolute(path).lexically_normal().string() : key.string();
}

// With outDir "out", "in/a.png" and ".mask.bmp" give "out/a.mask.bmp". Inputs "a.png" and "a.jpg"
// get the same name, which claim then refuses.
std::string BatchName(const Options& options, const std::string& input, const char* suffix) {
  return (fs::path(options.outDir) / (fs::path(input).stem().string() + suffix)).string();
}

}  // namespace

std::vector<Job> PlanJobs(const Options& options) {
  const bool batch = !options.outDir.empty();
  std::vector<Job> jobs;
  std::map<std::string, std::string> inputs;  // same-file key -> input
  // All inputs are entered before any output is claimed, so an early job cannot overwrite the
  // input of a later one.
  for (const std::string& input : options.inputs) inputs.emplace(SameFileKey(input), input);

  std::map<std::string, std::string> outputs;  // same-file key -> output
  const auto claim = [&](const std::string& output) {
    if (output.empty()) return;
    const std::string key = SameFileKey(output);
    if (const auto input = inputs.find(key); input != inputs.end()) {
      throw PlanError(output + " would overwrite the input " + input->second);
    }
    if (!outputs.emplace(key, output).second) throw PlanError("two results would be written to " + output);
  };
  // In a batch the option only switches the output on: its own text is ignored and the name comes
  // from the input.
  const auto name = [&](const std::string& input, const ExtraOutput& extra, const char* suffix) -> std::string {
    if (!extra) return "";
    return batch ? BatchName(options, input, suffix) : *extra;
  };

  for (const std::string& input : options.inputs) {
    Job job;
    job.threads = options.threads;
    job.input = input;
    job.result = batch ? BatchName(options, input, ".shadows.bmp") : options.result;
    job.ratio = name(input, options.ratio, ".ratio.bmp");
    job.mask = name(input, options.mask, ".mask.bmp");
    job.marks = name(input, options.marks, ".marks.bmp");
    for (const std::string* output : {&job.result, &job.ratio, &job.mask, &job.marks}) claim(*output);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

// Detection reads the ratio picture and its colour, so both results are moved out only after it
// has finished.
Analysis AnalysePicture(const std::string& input, int threads) {
  const Bitmap original = ToBgr24(LoadPicture(input));
  AnalysisOptions options;
  options.threads = threads;
  RatioResult ratio = RatioImage(original, options);
  DetectionResult detection = DetectShadows(original, ratio.ratio, ratio.colour, options);
  return {std::move(ratio), std::move(detection)};
}

// The mask is derived from the marks at saving time. An exception from one save skips those after
// it, while files already saved stay.
Analysis RunJob(const Job& job) {
  Analysis analysis = AnalysePicture(job.input, job.threads);
  const RatioResult& ratio = analysis.ratio;
  const DetectionResult& detection = analysis.detection;
  SavePicture(job.result, detection.detection);
  if (!job.ratio.empty()) SavePicture(job.ratio, ratio.ratio);
  if (!job.mask.empty()) SavePicture(job.mask, GrayBitmapFromPlane(ShadowMask(detection.marks)));
  if (!job.marks.empty()) SavePicture(job.marks, GrayBitmapFromPlane(detection.marks));
  return analysis;
}

int RunJobs(const std::vector<Job>& jobs, std::ostream& err, bool progress) {
  int status = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Job& job = jobs[i];
    if (progress) err << "[" << i + 1 << "/" << jobs.size() << "] " << job.input << std::endl;
    // A failure sets the status for good, yet the remaining jobs still run.
    if (!RunReportingFailure(job.input, err, [&] { RunJob(job); })) status = 1;
  }
  return status;
}

}  // namespace sd::cli
