// Planes kept in temporary files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/temp_plane.h"

namespace sd {
namespace {

// A folder of the test's own: tests running beside it make files in the
// shared temporary folder, so only a private one can show that none is left.
std::string NewFolder() {
  std::string pattern = ::testing::TempDir() + "sd-temp-plane-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

TEST(TempPlane, KeepsRowsAndLeavesNoFileBehind) {
  const std::string folder = NewFolder();
  {
    TempPlane plane(folder, 3, 4);
    const std::vector<std::uint8_t> rows = {1, 2, 3, 4, 5, 6};
    plane.Write(2, 2, rows.data());
    std::vector<std::uint8_t> read(12, 99);
    plane.Read(0, 4, read.data());
    EXPECT_EQ(read, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6}));
  }
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  std::filesystem::remove(folder);
}

TEST(TempPlane, MissingFolderIsNamed) {
  try {
    TempPlane plane("/nonexistent-folder", 3, 4);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create a temporary file in /nonexistent-folder: No such file or directory");
  }
}

}  // namespace
}  // namespace sd
