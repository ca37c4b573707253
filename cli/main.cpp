// shadowdetect: the command line. Parsing lives in options.cpp and
// eval_options.cpp, the work of each picture in jobs.cpp and eval_run.cpp.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>

#include "cli/batch_run.h"
#include "cli/eval_options.h"
#include "cli/eval_run.h"
#include "cli/interruption.h"
#include "cli/options.h"
#include "core/engine.h"
#include "core/plane_memory.h"

namespace {

bool StderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

int Evaluate(int argc, char** argv) {
  int exitCode = 0;
  const auto options = sd::cli::ParseEvalCommandLine(argc, argv, std::cout, std::cerr, &exitCode);
  if (!options) return exitCode;
  return sd::cli::RunEval(*options, std::cout, std::cerr, StderrIsTerminal());
}

int Detect(int argc, char** argv, const sd::cli::Interruption& interruption) {
  int exitCode = 0;
  const auto options = sd::cli::ParseCommandLine(argc, argv, std::cout, std::cerr, &exitCode);
  if (!options) return exitCode;

  std::vector<sd::Job> jobs;
  try {
    jobs = sd::PlanJobs(*options);
  } catch (const sd::PlanError& e) {
    std::cerr << "shadowdetect: " << e.what() << "\n";
    return 2;
  }
  if (!options->outDir.empty()) {
    std::error_code ignored;  // a folder that cannot be made shows as each save's error
    std::filesystem::create_directories(options->outDir, ignored);
  }
  return sd::cli::RunJobs(jobs, std::cerr, !options->quiet && StderrIsTerminal(), &interruption.Flag(),
                          {.scale = !options->quiet, .plan = options->verbose});
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string problem = sd::EngineChoiceProblem(); !problem.empty()) {
    std::cerr << "shadowdetect: " << problem << "\n";
    return 2;
  }
  const sd::cli::Interruption interruption;  // before any other thread starts
  sd::plane_memory::KeepFreedMemory();       // a batch analyses one picture after another
  if (argc > 1 && std::strcmp(argv[1], "eval") == 0) return Evaluate(argc - 1, argv + 1);
  return Detect(argc, argv, interruption);
}
