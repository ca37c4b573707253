/*
 * Serves the rows of a bitmap held in memory and flattens bitmaps into plain byte vectors. Both
 * ways of reading go through CopyRows, which checks the range; only reading in order moves the
 * position.
 */
#include "tests/analysis/row_fixtures.h"

#include <algorithm>
#include <stdexcept>

namespace sd::testing_stripes {

void BitmapRows::ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) {
  // The position moves only after CopyRows returns, so a refused request leaves it unchanged.
  CopyRows(next_, count, bgr, valid);
  next_ += count;
}

void BitmapRows::ReadRowsAt(int first, int count, std::uint8_t* bgr, std::uint8_t* valid, std::uint8_t* nir) {
  if (!anyRows_ || nir) throw std::logic_error("rows asked for out of order, or a near infrared");
  CopyRows(first, count, bgr, valid);
}

void BitmapRows::CopyRows(int first, int count, std::uint8_t* bgr, std::uint8_t* valid) const {
  if (count < 1 || first < 0 || first + count > Height()) throw std::logic_error("rows asked for past the picture");
  const int width = Width();
  for (int r = 0; r < count; ++r) {
    const int y = first + r;
    std::copy_n(picture_.Row(y), 3 * width, bgr + static_cast<std::size_t>(r) * 3 * width);
    if (!valid) continue;
    // The test for an empty plane comes first, so a plane without rows is never indexed.
    for (int x = 0; x < width; ++x) valid[static_cast<std::size_t>(r) * width + x] = valid_.Empty() || valid_[y][x] ? 1 : 0;
  }
}

std::vector<std::uint8_t> RowBytes(const Bitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  const int rowBytes = bitmap.Width() * (bitmap.Format() == PixelFormat::Bgr24 ? 3 : 1);
  for (int y = 0; y < bitmap.Height(); ++y) bytes.insert(bytes.end(), bitmap.Row(y), bitmap.Row(y) + rowBytes);
  return bytes;
}

}  // namespace sd::testing_stripes
