// Every sample picture read a band of rows at a time gives its whole
// picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "geo/geo_picture.h"
#include "geo/row_sources.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

TEST(SamplePictureRows, EqualTheWholePictures) {
  std::vector<std::string> paths;
  for (const std::string& folder : {std::string(SD_DATA_DIR), std::string(SD_DATA_DIR) + "/real"})
    for (const std::string& name : test::TempDir::NamesIn(folder))
      if (name != "README.md" && !std::filesystem::is_directory(folder + "/" + name)) paths.push_back(folder + "/" + name);
  for (const std::string& path : paths) {
    const std::string& name = path;
    SCOPED_TRACE(name);
    const geo::GeoPicture whole = geo::LoadGeoPicture(path);
    test::ExpectRowsOf(*geo::OpenRowSource(path).rows, whole.picture, whole.valid);
  }
}

}  // namespace
}  // namespace sd
