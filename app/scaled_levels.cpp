/*
 * Keeps a chain of ever smaller copies of a picture, each half the size of the one before, for
 * drawing it zoomed out. Reset binds a picture and drops the old copies, LevelFor picks a level
 * for a zoom, and Level makes the copies up to it on first use. The picture itself is level 0 and
 * is only pointed to, so it must outlive its use here and be Reset after a change.
 */
#include "app/scaled_levels.h"

#include <cstdint>

namespace sd {
namespace {

// The mean of `count` samples summing to `sum`, rounded half up.
std::uint8_t RoundedMean(int sum, int count) { return static_cast<std::uint8_t>((2 * sum + count) / (2 * count)); }

// Halves a picture of `channels` bytes per pixel whose bytes need no palette.
Bitmap HalveBytes(const Bitmap& picture, PixelFormat format, int channels) {
  // Rounded up, so that an odd last column or row keeps a pixel of its own: 5 columns become 3,
  // the last averaged from one column instead of two.
  const int width = (picture.Width() + 1) / 2;
  const int height = (picture.Height() + 1) / 2;
  Bitmap half = Bitmap::Unfilled(width, height, format);
  half.SetPalette(picture.Palette());
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* top = picture.Row(2 * y);
    const bool twoRows = 2 * y + 1 < picture.Height();
    const std::uint8_t* bottom = twoRows ? picture.Row(2 * y + 1) : top;
    std::uint8_t* out = half.Row(y);
    for (int x = 0; x < width; ++x) {
      const bool twoColumns = 2 * x + 1 < picture.Width();
      const int count = (twoRows ? 2 : 1) * (twoColumns ? 2 : 1);
      const int left = 2 * x * channels;
      const int right = twoColumns ? left + channels : left;
      for (int c = 0; c < channels; ++c) {
        int sum = top[left + c] + (twoColumns ? top[right + c] : 0);
        if (twoRows) sum += bottom[left + c] + (twoColumns ? bottom[right + c] : 0);
        // Samples 10 and 11 give (2 * 21 + 2) / 4 = 11.
        out[x * channels + c] = RoundedMean(sum, count);
      }
    }
  }
  return half;
}

// An 8-bit picture as 24-bit pixels through its palette.
Bitmap ThroughPalette(const Bitmap& picture) {
  Bitmap colour = Bitmap::Unfilled(picture.Width(), picture.Height(), PixelFormat::Bgr24);
  const LogicalPalette& palette = picture.Palette();
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* in = picture.Row(y);
    std::uint8_t* out = colour.Row(y);
    for (int x = 0; x < picture.Width(); ++x) {
      const PaletteEntry& entry = palette.entries[in[x]];
      out[3 * x] = entry.blue;
      out[3 * x + 1] = entry.green;
      out[3 * x + 2] = entry.red;
    }
  }
  return colour;
}

}  // namespace

Bitmap HalfSize(const Bitmap& picture) {
  if (picture.Format() == PixelFormat::Bgr24) return HalveBytes(picture, PixelFormat::Bgr24, 3);
  if (IsGrayPalette(picture.Palette())) return HalveBytes(picture, PixelFormat::Indexed8, 1);
  // The mean of two palette indices can name an unrelated colour, so a coloured palette is
  // resolved first and the copy becomes 24-bit.
  return HalveBytes(ThroughPalette(picture), PixelFormat::Bgr24, 3);
}

void ScaledLevels::Reset(const Bitmap* picture) {
  picture_ = picture;
  halved_.clear();
}

int ScaledLevels::LevelFor(double zoom) const {
  if (picture_ == nullptr) return 0;
  int level = 0;
  int width = picture_->Width();
  int height = picture_->Height();
  // Stops while the level is still at least as large as drawn, so it is never enlarged for a zoom
  // up to 1: zoom 0.2 becomes 0.4, then 0.8, giving level 2. A side of one pixel also ends it.
  while (zoom * 2 <= 1 && width > 1 && height > 1) {
    zoom *= 2;
    width = (width + 1) / 2;
    height = (height + 1) / 2;
    ++level;
  }
  return level;
}

const Bitmap& ScaledLevels::Level(int level) {
  if (level == 0) return *picture_;
  // Each copy comes from the previous one, so asking for level 3 first also makes levels 1 and 2;
  // level n is stored at index n - 1.
  while (static_cast<int>(halved_.size()) < level) {
    halved_.push_back(HalfSize(halved_.empty() ? *picture_ : halved_.back()));
  }
  return halved_[level - 1];
}

}  // namespace sd
