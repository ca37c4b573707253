// Every sample picture read a band of rows at a time gives its whole
// picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "geo/geo_picture.h"
#include "geo/row_sources.h"
#include "tests/picture/row_reading.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

TEST(SamplePictureRows, EqualTheWholePictures) {
  const auto names = test::TempDir::NamesIn(SD_DATA_DIR);
  for (const std::string& name : names) {
    if (name == "README.md") continue;
    const std::string path = std::string(SD_DATA_DIR) + "/" + name;
    SCOPED_TRACE(name);
    const geo::GeoPicture whole = geo::LoadGeoPicture(path);
    test::ExpectRowsOf(*geo::OpenRowSource(path).rows, whole.picture, whole.valid);
  }
}

}  // namespace
}  // namespace sd
