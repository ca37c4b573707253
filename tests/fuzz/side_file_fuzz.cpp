// Feeds arbitrary bytes as one side file of a picture, SD_FUZZ_SIDE_FILE
// (".jgw", ".prj" or ".jpg.aux.xml", chosen when the target is built), to
// ReadWorldFile: it must give a georeference, none, or sd::Error, never
// crash, read out of bounds or leak, and never open a URL or any file but
// the side files (GDAL reads the CRS and the .aux.xml: its file system is
// watched here, and its fetching of URLs refused).
#include <cpl_http.h>
#include <cpl_vsi_virtual.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "geo/georeference.h"
#include "geo/world_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using sd::fuzz::Require;

// GDAL's own data (its CRS tables), which any CRS may look up.
bool IsGdalData(std::string_view path) {
  for (const std::string_view data : {"/usr/share/gdal/", "/usr/share/proj/"})
    if (path.substr(0, data.size()) == data) return true;
  return false;
}

// Passes GDAL's file system calls on to `real` where they reach the folder
// of the side files or GDAL's data, and fails the run on any other.
class WatchedFiles final : public VSIFilesystemHandler {
 public:
  WatchedFiles(VSIFilesystemHandler* real, std::string folder) : real_(real), folder_(std::move(folder)) {}

  VSIVirtualHandle* Open(const char* path, const char* access, bool setError, CSLConstList options) override {
    Check(path);
    return real_->Open(path, access, setError, options);
  }
  int Stat(const char* path, VSIStatBufL* stat, int flags) override {
    Check(path);
    return real_->Stat(path, stat, flags);
  }

 private:
  void Check(std::string_view path) const {
    if (path.substr(0, folder_.size()) == folder_ || IsGdalData(path)) return;
    std::fprintf(stderr, "GDAL was made to reach %.*s\n", static_cast<int>(path.size()), path.data());
    Require(false, "a side file made GDAL reach another file or a URL");
  }

  VSIFilesystemHandler* real_;
  std::string folder_;
};

CPLHTTPResult* RefuseFetch(const char* url, CSLConstList, GDALProgressFunc, void*, CPLHTTPFetchWriteFunc, void*,
                           void*) {
  std::fprintf(stderr, "GDAL was made to fetch %s\n", url);
  Require(false, "a side file made GDAL fetch a URL");
  return nullptr;
}

// The folder of the side files (made by LLVMFuzzerInitialize).
char folderName[] = "/tmp/sd-fuzz-side-XXXXXX";
std::string Folder() { return std::string(folderName) + '/'; }

// GDAL's file systems that the watch replaces, and the watch: GDAL's file
// manager keeps them to the end (never destroyed, so that the leak check at
// exit finds them held).
std::vector<VSIFilesystemHandler*>& Replaced() {
  static auto* handlers = new std::vector<VSIFilesystemHandler*>;
  return *handlers;
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

// Makes the folder and sets the watch, after GDAL has read its own
// configuration and found its plugins (which a CRS text makes it do).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Require(mkdtemp(folderName) != nullptr, "no scratch folder");
  std::atexit([] { std::filesystem::remove_all(folderName); });
  sd::geo::CrsWkt("");
  VSIFilesystemHandler* real = VSIFileManager::GetHandler("");
  auto* watched = new WatchedFiles(real, Folder());
  Replaced().push_back(watched);
  for (const char* prefix : {"", "/vsicurl/", "/vsicurl_streaming/", "/vsis3/", "/vsis3_streaming/", "/vsigs/",
                             "/vsiaz/", "/vsiadls/", "/vsioss/", "/vsiswift/", "/vsiwebhdfs/", "/vsihdfs/"}) {
    Replaced().push_back(VSIFileManager::GetHandler(prefix));
    VSIFileManager::InstallHandler(prefix, watched);
  }
  CPLHTTPSetFetchCallback(RefuseFetch, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string picture = Folder() + "a.jpg";
  const std::string side = Folder() + "a" + SD_FUZZ_SIDE_FILE;
  Write(side, data, size);
  // The CRS of a .prj is read only for a picture a world file places.
  const std::string world = Folder() + "a.jgw";
  constexpr std::string_view kWorld = "0.5\n0\n0\n-0.5\n500000.25\n4649999.75\n";
  if (side != world) Write(world, reinterpret_cast<const std::uint8_t*>(kWorld.data()), kWorld.size());
  try {
    sd::geo::ReadWorldFile(picture);
  } catch (const sd::Error&) {
  }
  std::remove(side.c_str());
  std::remove(world.c_str());
  return 0;
}
