/*
 * Compares the rows a RowSource delivers band by band with a picture already held whole, and
 * collects the error text of a complete read. ExpectRowsOf converts the reference to 24-bit colour
 * once, then has RowsMatch walk the source for each band height. StreamingError and ReadingError
 * both drain the source through ReadAll, which ignores the pixels and lets exceptions escape to
 * ErrorOf.
 */
#include "tests/picture/row_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "picture/pixel_rows.h"
#include "tests/picture/test_files.h"

namespace sd::test {
namespace {

// Reads all rows in bands of `band` rows; false after the first difference.
bool RowsMatch(RowSource& rows, int band, const Bitmap& colour, const ValidityPlane& valid) {
  const int width = colour.Width();
  std::vector<std::uint8_t> bgr, flags;
  for (int first = 0; first < colour.Height(); first += band) {
    const int count = std::min(band, colour.Height() - first);
    // Refilling before each band exposes bytes the source leaves unwritten: a flag of 0xA5 equals
    // neither 0 nor 1.
    bgr.assign(static_cast<std::size_t>(count) * width * 3, 0xA5);
    flags.assign(static_cast<std::size_t>(count) * width, 0xA5);
    rows.ReadRows(count, bgr.data(), flags.data());
    for (int i = 0; i < count; ++i) {
      const int y = first + i;
      if (std::memcmp(bgr.data() + std::size_t(i) * width * 3, colour.Row(y), colour.RowBytes()) != 0) {
        ADD_FAILURE() << "pixels differ in row " << y << " (bands of " << band << ")";
        return false;
      }
      for (int x = 0; x < width; ++x) {
        // The || binds before the ?:, so an empty plane expects 1 everywhere and any non-zero
        // entry counts as 1.
        const int expected = valid.Empty() || valid[y][x] != 0 ? 1 : 0;
        if (flags[std::size_t(i) * width + x] != expected) {
          ADD_FAILURE() << "validity differs at " << x << "," << y << " (bands of " << band << ")";
          return false;
        }
      }
    }
  }
  return true;
}

}  // namespace

void ExpectRowsOf(RowSource& rows, const Bitmap& picture, const ValidityPlane& valid) {
  ASSERT_EQ(rows.Width(), picture.Width());
  ASSERT_EQ(rows.Height(), picture.Height());
  const Bitmap colour = ToBgr24(picture);
  if (!valid.Empty()) {
    EXPECT_TRUE(rows.HasValidity());
  }
  for (int band : {1, 7, picture.Height()}) {
    for (int pass = 0; pass < 2; ++pass) {
      if (!RowsMatch(rows, band, colour, valid)) return;
      // The restart after the second pass also rewinds the source for the next band height.
      rows.Restart();
    }
  }
}

namespace {

void ReadAll(RowSource& rows) {
  std::vector<std::uint8_t> bgr(static_cast<std::size_t>(rows.Width()) * 7 * 3);
  std::vector<std::uint8_t> valid(static_cast<std::size_t>(rows.Width()) * 7);
  for (int first = 0; first < rows.Height(); first += 7)
    rows.ReadRows(std::min(7, rows.Height() - first), bgr.data(), valid.data());
}

}  // namespace

std::string StreamingError(const std::function<std::unique_ptr<RowSource>()>& open) {
  // Calling open() inside the lambda lets errors thrown while opening count too.
  return ErrorOf([&] { ReadAll(*open()); });
}

std::string ReadingError(RowSource& rows) {
  return ErrorOf([&] { ReadAll(rows); });
}

}  // namespace sd::test
