// The robust detection: its marks and evidence against the windows summed
// pixel by pixel, in any band of rows and on any number of threads; and what
// it finds in scenes of known content: the cast shadow on textured ground
// to its rim, nothing on flat ground or on calm water, the same mask when
// dimmed, and a shadow across a bright quay and the calm water beside it.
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
// (every channel down, blue the least); `water` a smooth dark blue box;
// `roof` a red roof, in the sun.
struct Box {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};
Scene MakeScene(int width, int height, Box shadow, Box water, double dim = 1.0, Box roof = {0, 0, 0, 0}) {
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
      if (roof.Holds(x, y)) {
        bgr[0] = 80.0 + grain;
        bgr[1] = 96.0 + grain;
        bgr[2] = 168.0 + grain;
      }
      for (int c = 0; c < 3; ++c)
        scene.At(x, y)[c] = static_cast<std::uint8_t>(std::clamp(std::floor(bgr[c] * dim + 0.5), 0.0, 255.0));
    }
  }
  return scene;
}

// A harbour: calm water (blue, faint grain) above a bright grey quay,
// `shadow` lit by the sky alone across both.
Scene MakeHarbour(int width, int height, int shoreline, Box shadow) {
  Scene scene{width, height, std::vector<std::uint8_t>(3 * static_cast<std::size_t>(width) * height), {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int grain = static_cast<int>(Hash(static_cast<std::uint32_t>(y * 7919 + x)) % 41) - 20;
      double bgr[3] = {176.0 + grain, 182.0 + grain, 186.0 + grain};
      if (y < shoreline) bgr[0] = 88.0 + grain / 4, bgr[1] = 62.0 + grain / 4, bgr[2] = 40.0 + grain / 4;
      if (shadow.Holds(x, y)) {
        bgr[0] *= 0.40;
        bgr[1] *= 0.32;
        bgr[2] *= 0.30;
      }
      for (int c = 0; c < 3; ++c) scene.At(x, y)[c] = static_cast<std::uint8_t>(std::floor(bgr[c] + 0.5));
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
  const auto green = [](std::int64_t b, std::int64_t g, std::int64_t r) { return g > r && g > b; };
  const auto bluish = [](std::int64_t b, std::int64_t g, std::int64_t r) { return b > g && 2 * b >= 3 * r; };
  const auto greenAt = [&](int x, int y) { return green(px(x, y)[0], px(x, y)[1], px(x, y)[2]); };
  const auto bluishAt = [&](int x, int y) { return bluish(px(x, y)[0], px(x, y)[1], px(x, y)[2]); };
  const auto window = [&](int x, int y, int radius, auto add) {
    for (int v = std::max(0, y - radius); v <= std::min(h - 1, y + radius); ++v)
      for (int u = std::max(0, x - radius); u <= std::min(w - 1, x + radius); ++u)
        if (valid(u, v)) add(u, v);
  };
  // Lit: from the mean of the pixels of its kind in the window to twice it.
  const auto between = [](std::int64_t v, std::int64_t count, std::int64_t total) {
    return v * count >= total && v * count <= 2 * total;
  };
  std::vector<std::uint8_t> lit(static_cast<std::size_t>(w) * h), litWater(lit.size());
  std::vector<std::int64_t> texture(lit.size()), near5(lit.size()), sum5(lit.size());
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::int64_t n = 0, s1 = 0, s2 = 0;
      window(x, y, 2, [&](int u, int v) { ++n, s1 += sum(u, v), s2 += sum(u, v) * sum(u, v); });
      // The pixels of its kind (green or not), the others neither green nor
      // bluish, and the bluish ones.
      std::int64_t count[3] = {}, total[3] = {};
      window(x, y, r, [&](int u, int v) {
        if (greenAt(u, v) == greenAt(x, y)) ++count[0], total[0] += sum(u, v);
        if (!greenAt(u, v) && !bluishAt(u, v)) ++count[1], total[1] += sum(u, v);
        if (bluishAt(u, v)) ++count[2], total[2] += sum(u, v);
      });
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      near5[i] = n;
      sum5[i] = s1;
      if (!valid(x, y)) continue;
      const auto root = static_cast<std::int64_t>(std::sqrt(static_cast<long double>(n * s2 - s1 * s1)));
      texture[i] = std::min<std::int64_t>(65535, root * 4096 / (s1 + 3 * n));
      const int kind = greenAt(x, y) || bluishAt(x, y) ? 0 : 1;
      lit[i] = between(sum(x, y), count[kind], total[kind]);
      litWater[i] = bluishAt(x, y) && between(sum(x, y), count[2], total[2]);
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
      // All lit pixels, the green ones, the others, the lit bluish ones: a
      // pixel is measured against those of its kind where they are a tenth
      // of all.
      std::int64_t sums[4][5] = {};  // count, texture, blue, green, red
      window(x, y, r, [&](int u, int v) {
        const std::size_t j = static_cast<std::size_t>(v) * w + u;
        const auto add = [&](int k) {
          ++sums[k][0], sums[k][1] += texture[j];
          for (int c = 0; c < 3; ++c) sums[k][2 + c] += px(u, v)[c];
        };
        if (lit[j]) add(0), add(greenAt(u, v) ? 1 : 2);
        if (litWater[j]) add(3);
      });
      const std::int64_t* mine = green(own[0], own[1], own[2]) ? sums[1] : sums[2];
      const std::int64_t* chosen = 10 * mine[0] >= sums[0][0] ? mine : sums[0];
      if (chosen[0] == 0) continue;
      double ownMean[3];
      for (int c = 0; c < 3; ++c) ownMean[c] = double(own[c]) / n3;
      const auto darknessAgainst = [&](const std::int64_t* against) {
        const double litBrightness = double(against[2] + against[3] + against[4]) / against[0] + 3;
        return (double(own[0] + own[1] + own[2]) / n3 + 3) / litBrightness;
      };
      // 0, dark (1) or a seed (3) against `against`, the texture against
      // `chosen`'s; 8 where only the light of a shadow is missing.
      const auto judge = [&](const std::int64_t* against, double darkness) {
        const double litBrightness = double(against[2] + against[3] + against[4]) / against[0] + 3;
        if ((double(sum5[i]) / near5[i] + 3) / litBrightness > 0.70 || 5 * texture[i] * chosen[0] < chosen[1])
          return 0;
        double high[3], low[3];
        for (int c = 0; c < 3; ++c) {
          const double litMean = double(against[2 + c]) / against[0];
          high[c] = (ownMean[c] + 2) / (litMean + 1);
          low[c] = std::max(ownMean[c] - 2, 0.0) / (litMean + 1);
        }
        const double lowest = std::min(high[1], high[2]), highest = std::max(low[1], low[2]);
        if (high[0] < 0.95 * highest || low[0] > 1.6 * lowest || highest > 2.0 * lowest) return 8;
        return darkness <= 0.55 && 2 * texture[i] * chosen[0] >= chosen[1] ? 3 : 1;
      };
      const double darkness = darknessAgainst(chosen);
      evidence[i] = static_cast<std::uint8_t>(255 - std::min(255.0, std::floor(darkness * 255 + 0.5)));
      if (darkness > 0.85) continue;
      code[i] = 16;  // the rim's
      if (darkness > 0.70) continue;
      int judged = judge(chosen, darkness);
      if (judged == 8 && bluish(own[0], own[1], own[2]) && 10 * sums[3][0] >= sums[0][0]) {
        const double againstWater = darknessAgainst(sums[3]);
        judged = againstWater <= 0.70 ? judge(sums[3], againstWater) : 0;
      }
      code[i] |= judged & 3;
    }
  }
  // Cores: dark among 8 of the 5 x 5; marked: near a seed, a core or a rim
  // pixel next to one.
  const auto count = [&](int x, int y, int radius, auto counted) {
    int found = 0;
    for (int v = std::max(0, y - radius); v <= std::min(h - 1, y + radius); ++v)
      for (int u = std::max(0, x - radius); u <= std::min(w - 1, x + radius); ++u)
        found += counted(static_cast<std::size_t>(v) * w + u);
    return found;
  };
  std::vector<std::uint8_t> core(lit.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      core[i] = (code[i] & 1) && count(x, y, 2, [&](std::size_t j) { return code[j] & 1; }) >= 8;
    }
  Marked out{std::vector<std::uint8_t>(lit.size()), evidence};
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * w + x;
      const bool seeded = count(x, y, kSeedReach, [&](std::size_t j) { return (code[j] & 2) != 0; }) > 0;
      const bool nearCore = count(x, y, 1, [&](std::size_t j) { return core[j]; }) > 0;
      out.marks[i] = code[i] == 4 ? kInvalid
                                  : (seeded && (core[i] || ((code[i] & 16) && nearCore)) ? kCandidate : kNotCandidate);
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
  const struct {
    const char* name;
    Scene scene;
    Box shadow;
  } scenes[] = {{"grass and water", MakeScene(170, 130, {30, 40, 80, 90}, {110, 20, 150, 60}), {30, 40, 80, 90}},
                {"harbour", MakeHarbour(170, 130, 60, {40, 30, 110, 95}), {40, 30, 110, 95}}};
  const struct {
    RowRange rows;
    int threads;
    int radius;
  } cases[] = {{{0, 130}, 1, kLitRadius},  {{0, 130}, 3, kLitRadius},   {{0, 1}, 1, kLitRadius},
               {{57, 58}, 2, kLitRadius},  {{41, 129}, 2, kLitRadius},  {{129, 130}, 1, kLitRadius},
               {{0, 130}, 3, kNarrowestLitRadius}, {{33, 97}, 2, kNarrowestLitRadius}, {{0, 130}, 2, 23}};
  for (const auto& s : scenes) {
    SCOPED_TRACE(s.name);
    Scene scene = s.scene;
    scene.valid.assign(static_cast<std::size_t>(scene.width) * scene.height, 1);
    for (int y = 0; y < scene.height; ++y)
      for (int x = 0; x < scene.width; ++x)
        if (x + y < 20 || (x * 13 + y * 7) % 61 == 0) scene.valid[static_cast<std::size_t>(y) * scene.width + x] = 0;
    std::map<int, Marked> expectedFor;
    for (const auto& c : cases) {
      SCOPED_TRACE("rows " + std::to_string(c.rows.first) + ".." + std::to_string(c.rows.last) + ", " +
                   std::to_string(c.threads) + " threads, radius " + std::to_string(c.radius));
      if (!expectedFor.count(c.radius)) {
        expectedFor[c.radius] = ReferenceMarks(scene, c.radius);
        ASSERT_GT(ShareMarked(expectedFor[c.radius], scene, s.shadow, true), 0.5) << "the scene shows no shadow";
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
}

TEST(RobustShadows, FindsCastShadowsAndNotFlatGroundOrWater) {
  const Box shadow{60, 50, 130, 110}, water{20, 130, 200, 190}, none{0, 0, 0, 0};
  const Box roof{130, 50, 160, 110}, besideRoof{129, 50, 130, 110};
  const struct {
    const char* name;
    Box shadow, water;
    double dim;
    Box roof;
  } cases[] = {{"cast shadow", shadow, none, 1.0, none},
               {"flat ground", none, none, 1.0, none},
               {"water", none, water, 1.0, none},
               {"both", shadow, water, 1.0, none},
               {"both, dimmed 2 %", shadow, water, 0.98, none},
               {"beside the roof casting it", shadow, none, 1.0, roof}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Scene scene = MakeScene(240, 220, c.shadow, c.water, c.dim, c.roof);
    const Marked found = MarkRows(scene, {0, scene.height}, 0);
    if (c.shadow.x1 > 0) {
      EXPECT_GT(ShareMarked(found, scene, c.shadow, true), 0.9) << "the shadow";
    }
    if (c.water.x1 > 0) {
      EXPECT_LT(ShareMarked(found, scene, c.water, true), 0.02) << "the water";
    }
    if (c.roof.x1 > 0) {
      // Its 3 x 3 colour is part roof: only the rim's darkness finds it.
      EXPECT_GT(ShareMarked(found, scene, besideRoof, true), 0.9) << "the shadow's rim beside the roof";
    }
    EXPECT_LT(ShareMarked(found, scene, c.shadow, false), 0.02) << "outside the shadow";
  }
}

// A shadow across a bright quay and the calm water beside it: on the water
// it is as dark against the lit water as on the quay against the quay, with
// the same light; the lit water, darker than the quay, is no shadow.
TEST(RobustShadows, FindsAShadowOnCalmWaterBesideABrightQuay) {
  const int shoreline = 110;
  const Box shadow{70, 80, 170, 150};
  const Scene scene = MakeHarbour(240, 220, shoreline, shadow);
  const Marked found = MarkRows(scene, {0, scene.height}, 0);
  EXPECT_GT(ShareMarked(found, scene, {shadow.x0, shadow.y0, shadow.x1, shoreline}, true), 0.9) << "on the water";
  EXPECT_GT(ShareMarked(found, scene, {shadow.x0, shoreline, shadow.x1, shadow.y1}, true), 0.9) << "on the quay";
  int litMarked = 0, lit = 0;
  for (int y = 0; y < scene.height; ++y)
    for (int x = 0; x < scene.width; ++x) {
      if (x >= shadow.x0 - 1 && x <= shadow.x1 && y >= shadow.y0 - 1 && y <= shadow.y1) continue;
      ++lit;
      litMarked += found.marks[static_cast<std::size_t>(y) * scene.width + x] == kCandidate;
    }
  EXPECT_LT(double(litMarked) / lit, 0.01) << "the lit water and quay";
}

}  // namespace
}  // namespace sd
