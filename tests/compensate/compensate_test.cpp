// The compensation on small pictures worked out by hand, its edge and detail
// pictures, its fallbacks and errors, and the same bytes for every thread
// count on a sample picture.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/whole_picture.h"
#include "compensate/compensate.h"
#include "core/error.h"
#include "picture/picture_file.h"
#include "ratio/ratio_image.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

using Colour = std::array<int, 3>;  // blue, green, red

constexpr std::uint8_t kInvalid = 7;  // a mark code that is neither shadow nor lit

struct Scene {
  Bitmap picture;
  BytePlane marks;
};

// A picture and its marks, pixel by pixel from `paint`, which sets the colour
// and the mark code of (x, y).
Scene MakeScene(int width, int height, const std::function<void(int, int, Colour&, std::uint8_t&)>& paint) {
  Scene scene{Bitmap(width, height, PixelFormat::Bgr24), BytePlane(width, height)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      Colour colour{};
      std::uint8_t mark = kNotCandidate;
      paint(x, y, colour, mark);
      for (int c = 0; c < 3; ++c) scene.picture.Row(y)[3 * x + c] = static_cast<std::uint8_t>(colour[c]);
      scene.marks[y][x] = mark;
    }
  }
  return scene;
}

Colour PixelAt(const Bitmap& picture, int x, int y) {
  const std::uint8_t* p = picture.Row(y) + 3 * x;
  return {p[0], p[1], p[2]};
}

bool Inside(int x, int y, int first, int last) { return x >= first && x <= last && y >= first && y <= last; }

TEST(Compensate, FlatShadowOnFlatSurroundTakesTheSurroundsColour) {
  const Colour lit{200, 180, 160}, dark{60, 70, 80};
  // Codes 1 and 2 are both shadow.
  const Scene scene = MakeScene(20, 20, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    const bool shadow = Inside(x, y, 6, 13);
    colour = shadow ? dark : lit;
    mark = shadow ? (x < 10 ? kCandidate : kReaccepted) : (y < 3 ? kRejected : kNotCandidate);
  });
  const CompensationResult result = Compensate(scene.picture, scene.marks);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(result.compensated, x, y), lit) << x << ", " << y;
  }
}

TEST(Compensate, TexturedShadowKeepsItsTexture) {
  // A checkerboard, each channel darkened by its own factor in the shadow.
  // The ring (1..2 pixels out) and the shadow hold as many light squares as
  // dark ones, so the gain is exactly 1 / factor and the offset 0.
  const Colour low{100, 80, 50}, high{140, 160, 250};
  const std::array<double, 3> factor{0.5, 0.25, 0.4};
  const auto texture = [&](int x, int y, int c) { return (x + y) % 2 ? high[c] : low[c]; };
  const Scene scene = MakeScene(20, 20, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    const bool shadow = Inside(x, y, 4, 11);
    for (int c = 0; c < 3; ++c) colour[c] = static_cast<int>(texture(x, y, c) * (shadow ? factor[c] : 1.0));
    mark = shadow ? kCandidate : kNotCandidate;
  });
  const CompensationOptions options{.ringGap = 0, .ringWidth = 2, .transition = 0};
  const CompensationResult result = Compensate(scene.picture, scene.marks, options);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const Colour expected{texture(x, y, 0), texture(x, y, 1), texture(x, y, 2)};
      ASSERT_EQ(PixelAt(result.compensated, x, y), expected) << x << ", " << y;
    }
  }
}

TEST(Compensate, SoftEdgeIsLiftedAsFarAsItIsDarkLeavingNoHaloOrSeam) {
  // Lit 200, shadow 100, and a soft edge: 150 on the lit pixels touching the
  // shadow, 125 on the shadow's own boundary. Each is lifted by the share of
  // the full +100 that its darkness stands for: 150 by half, 125 by three
  // quarters; both reach 200.
  const Scene scene = MakeScene(24, 24, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    int level = 200;
    if (Inside(x, y, 7, 16)) level = Inside(x, y, 8, 15) ? 100 : 125;
    else if (Inside(x, y, 6, 17)) level = 150;
    colour = {level, level, level};
    mark = Inside(x, y, 7, 16) ? kCandidate : kNotCandidate;
  });
  const CompensationResult result = Compensate(scene.picture, scene.marks);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) ASSERT_EQ(PixelAt(result.compensated, x, y), (Colour{200, 200, 200})) << x << ", " << y;
  }
}

TEST(Compensate, EdgesOutlineEachRegionAndDetailShowsShadowRingAndBackground) {
  // Two regions: a 5 x 4 block and a single pixel at the picture's corner;
  // an invalid pixel beside the block is neither ring nor shadow.
  const Scene scene = MakeScene(30, 16, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    colour = {150, 150, 150};
    if (x >= 10 && x <= 14 && y >= 6 && y <= 9) mark = kCandidate;
    if (x == 29 && y == 15) mark = kReaccepted;
    if (x == 15 && y == 7) mark = kInvalid;
  });
  const CompensationOptions options{.ringGap = 1, .ringWidth = 2};
  const CompensationResult result = Compensate(scene.picture, scene.marks, options);
  ASSERT_EQ(result.edges.Format(), PixelFormat::Indexed8);
  ASSERT_EQ(result.detail.Format(), PixelFormat::Indexed8);
  EXPECT_EQ(result.edges.Palette(), MakeGrayPalette());
  EXPECT_EQ(result.detail.Palette(), MakeGrayPalette());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool block = x >= 10 && x <= 14 && y >= 6 && y <= 9;
      const bool blockEdge = block && (x == 10 || x == 14 || y == 6 || y == 9);
      const bool corner = x == 29 && y == 15;  // the picture's border is no edge; its neighbours are
      const int distance = std::max({10 - x, x - 14, 6 - y, y - 9, 0});
      const int cornerDistance = std::max(29 - x, 15 - y);
      int detail = 0;
      if (block || corner) detail = 255;
      else if ((distance <= 3 || cornerDistance <= 3) && !(x == 15 && y == 7)) detail = 128;
      ASSERT_EQ(result.edges.Row(y)[x], blockEdge || corner ? 0 : 255) << x << ", " << y;
      ASSERT_EQ(result.detail.Row(y)[x], detail) << x << ", " << y;
    }
  }
}

TEST(Compensate, OtherMarkCodesAreNeitherMeasuredNorChanged) {
  const Colour lit{90, 120, 150}, dark{30, 40, 50}, invalid{0, 255, 0};
  const Scene scene = MakeScene(24, 24, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    colour = lit;
    if (Inside(x, y, 8, 15)) {
      colour = dark;
      mark = kCandidate;
    } else if (y >= 16 && y <= 19) {
      colour = invalid;  // right under the shadow, inside its ring
      mark = kInvalid;
    }
  });
  const CompensationResult result = Compensate(scene.picture, scene.marks);
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const Colour expected = y >= 16 && y <= 19 && !Inside(x, y, 8, 15) ? invalid : lit;
      ASSERT_EQ(PixelAt(result.compensated, x, y), expected) << x << ", " << y;
    }
  }
}

TEST(Compensate, SmallRingFallsBackToAWiderBoxThenToEveryLitPixel) {
  // A 2 x 2 shadow walled in by invalid pixels up to 9 pixels away; beyond
  // the wall the lit pixels are near (x < 30) and far (x >= 30).
  const Colour near{100, 100, 100}, far{200, 160, 40}, dark{20, 20, 20};
  const Scene scene = MakeScene(40, 30, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    const int dx = std::max(14 - x, x - 15), dy = std::max(14 - y, y - 15);
    if (dx <= 0 && dy <= 0) {
      colour = dark;
      mark = kCandidate;
    } else if (std::max(dx, dy) <= 9) {
      colour = dark;
      mark = kInvalid;
    } else {
      colour = x < 30 ? near : far;
    }
  });
  const auto shadowColour = [&](int farRingWidth) {
    CompensationOptions options;
    options.farRingWidth = farRingWidth;
    return PixelAt(Compensate(scene.picture, scene.marks, options).compensated, 14, 14);
  };
  // The box widened by 12 reaches columns 2..27: only near pixels.
  EXPECT_EQ(shadowColour(12), near);
  // Widened by 1 it holds no lit pixel: the mean of every lit pixel. There
  // are 40 x 30 - 20 x 20 = 800 lit pixels, 300 of them far.
  const auto mean = [&](int c) { return static_cast<int>((500.0 * near[c] + 300.0 * far[c]) / 800 + 0.5); };
  EXPECT_EQ(shadowColour(1), (Colour{mean(0), mean(1), mean(2)}));
}

TEST(Compensate, PictureWithNothingLitIsLeftAsItIs) {
  const Scene scene = MakeScene(6, 5, [&](int x, int y, Colour& colour, std::uint8_t& mark) {
    colour = {x * 40, y * 50, 77};
    mark = x < 3 ? std::uint8_t{kCandidate} : kInvalid;
  });
  EXPECT_EQ(Compensate(scene.picture, scene.marks).compensated, scene.picture);
}

TEST(Compensate, RefusesWhatItCannotCompensate) {
  const Bitmap colour(8, 6, PixelFormat::Bgr24);
  const struct {
    Bitmap picture;
    BytePlane marks;
    CompensationOptions options;
    std::string message;
  } cases[] = {
      {Bitmap(), BytePlane(), {}, "Shadow Compensate needs a loaded picture."},
      {Bitmap(8, 6, PixelFormat::Indexed8), BytePlane(8, 6), {}, "Shadow Compensate needs a colour picture."},
      {colour, BytePlane(6, 8), {}, "Shadow Compensate needs the shadows of this picture: run Shadow Detect first."},
      {colour, BytePlane(8, 6), {.ringWidth = 0}, "Compensation: the ring width must lie in 1..32, not 0"},
      {colour, BytePlane(8, 6), {.maxGain = 0.5}, "Compensation: the largest gain must lie in 1..64, not 0.5"},
  };
  for (const auto& c : cases) {
    try {
      Compensate(c.picture, c.marks, c.options);
      ADD_FAILURE() << "no error for: " << c.message;
    } catch (const Error& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(Compensate, EveryThreadCountGivesTheSameBytes) {
  const Bitmap original = LoadPicture(std::string(SD_DATA_DIR) + "/aerial_ee_40cm_school_500x500.jpg");
  const RatioResult ratio = RatioImage(original);
  const DetectionResult detection = DetectShadows(original, ratio.ratio, ratio.colour);
  CompensationOptions options;
  options.threads = 1;
  const CompensationResult one = Compensate(original, detection.marks, options);
  EXPECT_NE(one.compensated, original);
  for (int threads : {2, 3, 8}) {
    options.threads = threads;
    const CompensationResult many = Compensate(original, detection.marks, options);
    EXPECT_EQ(many.compensated, one.compensated) << threads;
    EXPECT_EQ(many.edges, one.edges) << threads;
    EXPECT_EQ(many.detail, one.detail) << threads;
  }
}

}  // namespace
}  // namespace sd
