// Halved copies of a picture for drawing it zoomed out. Drawing a
// 200-megapixel picture at a quarter of its size straight from its pixels
// would read every one of them on each repaint; level k of the pyramid holds
// the picture halved k times (each pixel the mean of a 2 x 2 block), so a
// repaint reads about as many pixels as it draws.
#pragma once

#include <vector>

#include "core/bitmap.h"

namespace sd {

// `picture` at half its width and height, rounded up: each pixel is the mean
// (rounded) of the 2 x 2 block it covers, of fewer pixels at an odd right or
// bottom edge. A 24-bit picture, or an 8-bit one with the gray palette, keeps
// its format; an 8-bit picture with another palette is halved through its
// palette into 24-bit pixels (the mean of two indexes is no colour).
Bitmap HalfSize(const Bitmap& picture);

// The levels of one picture, made on first use and kept until the picture
// changes. Level 0 is the picture itself (not copied: the caller keeps it
// alive and unchanged while the levels are used).
class ScaledLevels {
 public:
  // Forgets the levels of the previous picture.
  void Reset(const Bitmap* picture);

  // The level to draw from at `zoom` (drawn size / picture size): the most
  // halved one that still has at least one pixel per pixel drawn, and whose
  // sides are at least one pixel. Its scale is 1 / 2^level.
  int LevelFor(double zoom) const;
  // Level `level` (0 = the picture), made now if it does not exist yet.
  const Bitmap& Level(int level);

 private:
  const Bitmap* picture_ = nullptr;
  std::vector<Bitmap> halved_;  // levels 1, 2, ...
};

}  // namespace sd
