#include "tests/analysis/row_fixtures.h"

#include <algorithm>
#include <stdexcept>

namespace sd::testing_stripes {

void BitmapRows::ReadRows(int count, std::uint8_t* bgr, std::uint8_t* valid) {
  if (count < 1 || next_ + count > Height()) throw std::logic_error("rows asked for past the picture");
  const int width = Width();
  for (int r = 0; r < count; ++r, ++next_) {
    std::copy_n(picture_.Row(next_), 3 * width, bgr + static_cast<std::size_t>(r) * 3 * width);
    if (!valid) continue;
    for (int x = 0; x < width; ++x) valid[static_cast<std::size_t>(r) * width + x] = valid_.Empty() || valid_[next_][x] ? 1 : 0;
  }
}

std::vector<std::uint8_t> RowBytes(const Bitmap& bitmap) {
  std::vector<std::uint8_t> bytes;
  const int rowBytes = bitmap.Width() * (bitmap.Format() == PixelFormat::Bgr24 ? 3 : 1);
  for (int y = 0; y < bitmap.Height(); ++y) bytes.insert(bytes.end(), bitmap.Row(y), bitmap.Row(y) + rowBytes);
  return bytes;
}

}  // namespace sd::testing_stripes
