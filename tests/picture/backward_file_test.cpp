// Files written from their end: the same bytes whether the blocks bypass
// the page cache or not, whatever the pieces and however the size falls on
// the blocks; a writer that stops short or runs over leaves nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "picture/backward_file.h"
#include "tests/picture/test_files.h"

namespace sd {
namespace {

using test::Bytes;
using test::ErrorOf;
using test::TempDir;

Bytes Counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  return bytes;
}

// `bytes` given from the end in pieces that cycle through `pieces`.
void WriteBackward(BackwardFile& file, const Bytes& bytes, const std::vector<std::size_t>& pieces) {
  std::size_t end = bytes.size();
  for (std::size_t i = 0; end > 0; ++i) {
    const std::size_t piece = std::min(end, pieces[i % pieces.size()]);
    file.Prepend(bytes.data() + end - piece, piece);
    end -= piece;
  }
}

// Sizes below, at and past a block and over the 4 MB windows.
TEST(BackwardFile, WritesTheBytesInTheirPlaceDirectOrNot) {
  TempDir dir;
  const std::size_t window = std::size_t{4} << 20;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{4097}, 2 * window, 2 * window + 4096 * 3 + 1000})
    for (const bool direct : {true, false})
      for (const std::vector<std::size_t>& pieces : {std::vector<std::size_t>{1 << 30},
                                                     std::vector<std::size_t>{3, 4093, 48000, 1}}) {
        const Bytes bytes = Counting(size);
        const std::string path = dir / "f.bin";
        BackwardFile file(path, size, direct);
        WriteBackward(file, bytes, pieces);
        file.Commit();
        EXPECT_EQ(test::ReadFile(path), bytes) << size << " bytes, direct " << direct << ", " << pieces.size();
      }
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"f.bin"}));
}

TEST(BackwardFile, ShortOrOverlongWritesFailAndKeepTheOldFile) {
  TempDir dir;
  const std::string path = dir / "old.bin";
  test::WriteFile(path, {1, 2, 3});
  const Bytes bytes = Counting(10000);
  EXPECT_EQ(ErrorOf([&] {
              BackwardFile file(path, bytes.size());
              file.Prepend(bytes.data() + 1, bytes.size() - 1);
              file.Commit();
            }),
            "Cannot write file " + path + ": Input/output error");
  EXPECT_EQ(ErrorOf([&] {
              BackwardFile file(path, bytes.size() - 1);
              file.Prepend(bytes.data(), bytes.size());
            }),
            "Cannot write file " + path + ": File too large");
  EXPECT_EQ(test::ReadFile(path), Bytes({1, 2, 3}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>({"old.bin"}));
}

}  // namespace
}  // namespace sd
