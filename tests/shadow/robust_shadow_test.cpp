// The robust detection: its marks and evidence against the windows summed
// pixel by pixel, in any band of rows and on any number of threads; and what
// it finds in scenes of known content: the cast shadow on textured ground,
// nothing on flat ground or on calm water, the same mask when dimmed.
#include "shadow/robust_shadow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/validity.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// A picture of blue, green, red bytes, pixel (x, y) at 3 * (y * width + x).
struct Scene {
  int width, height;
  std::vector<std::uint8_t> bgr;
  std::vector<std::uint8_t> valid;  // empty: every pixel has data
  std::uint8_t* At(int x, int y) { return bgr.data() + 3 * (static_cast<std::size_t>(y) * width + x); }
};

std::uint32_t Hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352d;
  v ^= v >> 15;
  v *= 0x846ca68b;
  return v ^ (v >> 16);
}

// Grass-like ground with texture; `shadow` a box lit by the sky alone
// (every channel down, blue the least); `water` a smooth dark blue box.
struct Box {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Scene MakeScene(int width, int height, Box shadow, Box water, double dim = 1.0) {
  Scene scene{width, height, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * height), {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(Hash(static_cast<std::uint32_t>(y * 7919 + x)) % 41) - 20;
      double bgr[3] = {70.0 + grain, 150.0 + grain, 120.0 + grain};
      if (shadow.Holds(x, y)) {
        bgr[0] *= 0.40;
        bgr[1] *= 0.32;
        bgr[2] *= 0.30;
      }
      if (water.Holds(x, y)) {
        bgr[0] = 60 + grain % 2;
        bgr[1] = 40;
        bgr[2] = 25;
      }
      for (int c = 0; c < 3; ++c)
        scene.At(x, y)[c] = static_cast<std::uint8_t>(std::clamp(std::floor(bgr[c] * dim + 0.5), 0.0, 255.0));
    }
  }
  return scene;
}

struct Marked {
  std::vector<std::uint8_t> marks, evidence;
};

Marked MarkRows(const Scene& scene, RowRange rows, int threads, int radius = kLitRadius) {
  Marked out{std::vector<std::uint8_t>(static_cast<std::size_t>(scene.width) * scene.height, 9),
             std::vector<std::uint8_t>(static_cast<std::size_t>(scene.width) * scene.height, 9)};
  const RowsView picture{const_cast<std::uint8_t*>(scene.bgr.data()), 3 * scene.width, 0, scene.height};
  const RowsView validity = scene.valid.empty()
                                ? RowsView{}
                                : RowsView{const_cast<std::uint8_t*>(scene.valid.data()), scene.width, 0, scene.height};
  MarkRobustShadows(picture, validity, {}, scene.width, scene.height, rows, {out.marks.data(), scene.width, 0, scene.height},
                    {out.evidence.data(), scene.width, 0, scene.height}, radius, threads);
  return out;
}

// The marks as the windows define them, each window summed whole.
Marked ReferenceMarks(const Scene& s, int r) {
  const int w = s.width, h = s.height;
  const auto valid = [&](int x, int y) { return s.valid.empty() || s.valid[static_cast<std::size_t>(y) * w + x]; };
  const auto px = [&](int x, int y) { return s.bgr.data() + 3 * (static_cast<std::size_t>(y) * w + x); };
  const auto sum = [&](int x, int y) { return px(x, y)[0] + px(x, y)[1] + px(x, y)[2]; };
  const auto green = [](const std::uint8_t* bgr) { return bgr[1] > bgr[2] && bgr[1] > bgr[0]; };
  const auto window = [&](int x, int y, int radius, auto add) {
    for (int v = std::max(0, y - radius); v <= std::min(h - 1, y + radius); ++v)
      for (int u = std::max(0, x - radius); u <= std::min(w - 1, x + radius); ++u)
        if (valid(u, v)) add(u, v);
  };
  std::vector<std::uint8_t> lit(static_cast<std::size_t>(w) * h);
  std::vector<std::int64_t> texture(lit.size()), near5(lit.size()), sum5(lit.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::int64_t n = 0, s1 = 0, s2 = 0, count = 0, total = 0;
      window(x, y, 2, [&](int u, int v) { ++n, s1 += sum(u, v), s2 += sum(u, v) * sum(u, v); });
      // Against the pixels of its kind, green or not.
      window(x, y, r, [&](int u, int v) {
        if (green(px(u, v)) == green(px(x, y))) ++count, total += sum(u, v);
      });
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      near5[i] = n;
      sum5[i] = s1;
      if (!valid(x, y)) continue;
      const auto root = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(n * s2 - s1 * s1)));
      texture[i] = std::min<std::int64_t>(65535, root * 4096 / (s1 + 3 * n));
      lit[i] = sum(x, y) * count >= total && sum(x, y) * count <= 2 * total;
    }
  }
  std::vector<std::uint8_t> code(lit.size()), evidence(lit.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      if (!valid(x, y)) {
        code[i] = 4;
        continue;
      }
      std::int64_t n3 = 0, own[3] = {0, 0, 0};
      window(x, y, 1, [&](int u, int v) {
        ++n3;
        for (int c = 0; c < 3; ++c) own[c] += px(u, v)[c];
      });
      // All lit pixels and the green ones: a pixel is measured against those
      // of its kind where they are a tenth of all.
      std::int64_t sums[3][5] = {};  // all, green, the rest: count, texture, blue, green, red
      window(x, y, r, [&](int u, int v) {
        const std::size_t j = static_cast<std::size_t>(v) * w + u;
        if (!lit[j]) return;
        for (int k : {0, green(px(u, v)) ? 1 : 2}) {
          ++sums[k][0], sums[k][1] += texture[j];
          for (int c = 0; c < 3; ++c) sums[k][2 + c] += px(u, v)[c];
        }
      });
      const std::int64_t* mine = own[1] > own[2] && own[1] > own[0] ? sums[1] : sums[2];
      const std::int64_t* chosen = 10 * mine[0] >= sums[0][0] ? mine : sums[0];
      const std::int64_t nb = chosen[0], t = chosen[1], litSum[3] = {chosen[2], chosen[3], chosen[4]};
      if (nb == 0) continue;
      double litMean[3], ownMean[3];
      for (int c = 0; c < 3; ++c) litMean[c] = double(litSum[c]) / nb, ownMean[c] = double(own[c]) / n3;
      const double litBrightness = double(litSum[0] + litSum[1] + litSum[2]) / nb + 3;
      const double darkness = (double(own[0] + own[1] + own[2]) / n3 + 3) / litBrightness;
      evidence[i] = static_cast<std::uint8_t>(255 - std::min(255.0, std::floor(darkness * 255 + 0.5)));
      if (darkness > 0.70 || (double(sum5[i]) / near5[i] + 3) / litBrightness > 0.70 || 5 * texture[i] * nb < t)
        continue;
      double high[3], low[3];
      for (int c = 0; c < 3; ++c) {
        high[c] = (ownMean[c] + 2) / (litMean[c] + 1);
        low[c] = std::max(ownMean[c] - 2, 0.0) / (litMean[c] + 1);
      }
      const double lowest = std::min(high[1], high[2]), highest = std::max(low[1], low[2]);
      if (high[0] < 0.95 * highest || low[0] > 1.6 * lowest || highest > 2.0 * lowest) continue;
      code[i] = darkness <= 0.55 && 2 * texture[i] * nb >= t ? 3 : 1;
    }
  }
  Marked out{std::vector<std::uint8_t>(lit.size()), evidence};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      int seeds = 0, dark = 0;
      for (int v = std::max(0, y - kSeedReach); v <= std::min(h - 1, y + kSeedReach); ++v)
        for (int u = std::max(0, x - kSeedReach); u <= std::min(w - 1, x + kSeedReach); ++u) {
          const std::uint8_t c = code[static_cast<std::size_t>(v) * w + u];
          seeds += (c & 2) != 0;
          if (std::abs(u - x) <= 2 && std::abs(v - y) <= 2) dark += c & 1;
        }
      out.marks[i] = code[i] == 4 ? kInvalid : ((code[i] & 1) && seeds > 0 && dark >= 8 ? kCandidate : kNotCandidate);
    }
  }
  return out;
}

double ShareMarked(const Marked& m, const Scene& s, const Box& box, bool inside) {
  std::int64_t marked = 0, all = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      if (box.Holds(x, y) != inside) continue;
      ++all;
      marked += m.marks[static_cast<std::size_t>(y) * s.width + x] == kCandidate;
    }
  return all ? double(marked) / all : 0;
}

TEST(RobustShadows, BandsAndThreadsGiveTheMarksOfTheWindowsSummedWhole) {
  Scene scene = MakeScene(170, 130, {30, 40, 80, 90}, {110, 20, 150, 60});
  scene.valid.assign(static_cast<std::size_t>(scene.width) * scene.height, 1);
  for (int y = 0; y < scene.height; ++y)
    for (int x = 0; x < scene.width; ++x)
      if (x + y < 20 || (x * 13 + y * 7) % 61 == 0) scene.valid[static_cast<std::size_t>(y) * scene.width + x] = 0;
  const struct {
    RowRange rows;
    int threads;
    int radius;
  } cases[] = {{{0, 130}, 1, kLitRadius},  {{0, 130}, 3, kLitRadius},   {{0, 1}, 1, kLitRadius},
               {{57, 58}, 2, kLitRadius},  {{41, 129}, 2, kLitRadius},  {{129, 130}, 1, kLitRadius},
               {{0, 130}, 3, kNarrowestLitRadius}, {{33, 97}, 2, kNarrowestLitRadius}, {{0, 130}, 2, 23}};
  std::map<int, Marked> expectedFor;
  for (const auto& c : cases) {
    SCOPED_TRACE("rows " + std::to_string(c.rows.first) + ".." + std::to_string(c.rows.last) + ", " +
                 std::to_string(c.threads) + " threads, radius " + std::to_string(c.radius));
    if (!expectedFor.count(c.radius)) {
      expectedFor[c.radius] = ReferenceMarks(scene, c.radius);
      ASSERT_GT(ShareMarked(expectedFor[c.radius], scene, {30, 40, 80, 90}, true), 0.5) << "the scene shows no shadow";
    }
    const Marked& expected = expectedFor[c.radius];
    const Marked found = MarkRows(scene, c.rows, c.threads, c.radius);
    for (int y = c.rows.first; y < c.rows.last; ++y)
      for (int x = 0; x < scene.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * scene.width + x;
        ASSERT_EQ(found.marks[i], expected.marks[i]) << "marks at " << x << ", " << y;
        ASSERT_EQ(found.evidence[i], expected.evidence[i]) << "evidence at " << x << ", " << y;
      }
  }
}

TEST(RobustShadows, FindsCastShadowsAndNotFlatGroundOrWater) {
  const Box shadow{60, 50, 130, 110}, water{20, 130, 200, 190}, none{0, 0, 0, 0};
  const struct {
    const char* name;
    Box shadow, water;
    double dim;
  } cases[] = {{"cast shadow", shadow, none, 1.0}, {"flat ground", none, none, 1.0}, {"water", none, water, 1.0},
               {"both", shadow, water, 1.0},       {"both, dimmed 2 %", shadow, water, 0.98}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = MakeScene(240, 220, c.shadow, c.water, c.dim);
    const Marked found = MarkRows(scene, {0, scene.height}, 0);
    if (c.shadow.x1 > 0) {
      EXPECT_GT(ShareMarked(found, scene, c.shadow, true), 0.9) << "the shadow";
    }
    if (c.water.x1 > 0) {
      EXPECT_LT(ShareMarked(found, scene, c.water, true), 0.02) << "the water";
    }
    EXPECT_LT(ShareMarked(found, scene, c.shadow, false), 0.02) << "outside the shadow";
  }
}

}  // namespace
}  // namespace sd
