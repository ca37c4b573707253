// Makes a benchmark picture: the source picture mirror-tiled (every other
// tile flipped, so that no seam appears) to WIDTH x HEIGHT, saved with the
// project's own writer (JPEG quality 90 by the name's extension).
//
//   sd_bench_picture SOURCE WIDTH HEIGHT OUTPUT
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "picture/picture_file.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: sd_bench_picture SOURCE WIDTH HEIGHT OUTPUT\n");
    return 2;
  }
  try {
    const sd::Bitmap source = sd::LoadPicture(argv[1]);
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    sd::Bitmap picture(width, height, sd::PixelFormat::Bgr24);
    const auto mirror = [](int i, int n) {
      const int tile = i / n, offset = i % n;
      return tile % 2 == 0 ? offset : n - 1 - offset;
    };
    for (int y = 0; y < height; ++y) {
      const std::uint8_t* from = source.Row(mirror(y, source.Height()));
      std::uint8_t* to = picture.Row(y);
      for (int x = 0; x < width; ++x) {
        const int sx = mirror(x, source.Width());
        for (int c = 0; c < 3; ++c)
          to[3 * x + c] = source.Format() == sd::PixelFormat::Bgr24 ? from[3 * sx + c] : from[sx];
      }
    }
    sd::SavePicture(argv[4], picture);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "sd_bench_picture: %s\n", e.what());
    return 1;
  }
  return 0;
}
