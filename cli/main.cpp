// shadowdetect: the command line. Parsing lives in options.cpp, the work of
// each picture in jobs.cpp.
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "cli/jobs.h"
#include "cli/options.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  const auto options = sd::cli::ParseCommandLine(argc, argv, std::cout, std::cerr, &exitCode);
  if (!options) return exitCode;

  std::vector<sd::cli::Job> jobs;
  try {
    jobs = sd::cli::PlanJobs(*options);
  } catch (const sd::cli::PlanError& e) {
    std::cerr << "shadowdetect: " << e.what() << "\n";
    return 2;
  }
  if (!options->outDir.empty()) {
    std::error_code ignored;  // a folder that cannot be made shows as each save's error
    std::filesystem::create_directories(options->outDir, ignored);
  }
  return sd::cli::RunJobs(jobs, std::cerr, ::isatty(STDERR_FILENO) == 1);
}
