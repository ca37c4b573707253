#include "geo/gdal_library.h"

#include <dlfcn.h>

#include <filesystem>

#include "core/error.h"

// Defined when the GDAL part is linked into the program; null otherwise.
extern "C" const sd::geo::GdalLibrary* sd_gdal_library() __attribute__((weak));

namespace sd::geo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kModuleName = "libsd_gdal.so";

// The module beside the program (PREFIX/lib for PREFIX/bin/program, as in
// the build folder), else where this build put it. Only these two paths:
// the environment never decides which code the program loads.
const GdalLibrary* LoadModule() {
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (!error) candidates.push_back(program.parent_path().parent_path() / "lib" / kModuleName);
  candidates.push_back(SD_GDAL_MODULE);
  std::string reason = "the module " + std::string(kModuleName) + " is missing";
  for (const fs::path& candidate : candidates) {
    if (!fs::exists(candidate, error)) continue;
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reason = dlerror();
      continue;
    }
    using Entry = const GdalLibrary* (*)();
    if (const auto entry = reinterpret_cast<Entry>(dlsym(module, "sd_gdal_library"))) return entry();
    reason = candidate.string() + " has no entry point";
  }
  throw Error("Cannot read or write geospatial files: " + reason);
}

}  // namespace

const GdalLibrary& Gdal() {
  // Loaded once and never unloaded: objects the module made (row sinks and
  // sources) may live until the program ends.
  static const GdalLibrary* const library = sd_gdal_library != nullptr ? sd_gdal_library() : LoadModule();
  return *library;
}

}  // namespace sd::geo
