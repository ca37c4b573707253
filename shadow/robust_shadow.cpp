#include "shadow/robust_shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel_rows.h"
#include "shadow/shadow_detect.h"

namespace sd {
namespace {

// The darkness (the pixel's brightness plus 3 over its lit surroundings'
// plus 3: the 3 keeps black pixels from dividing by nothing) at or below
// which a pixel may be shadow, and at or below which it is a seed.
constexpr double kWeakDarkness = 0.70;
constexpr double kStrongDarkness = 0.55;
// With the near infrared, the darkness is the mean of the colours' and the
// near infrared's, and at least each of them less this.
constexpr double kNirLeeway = 0.15;
// The colour of the light: against the lit surroundings, blue drops no more
// than the others (within 5 %) and at most 1.6 times less than red and
// green, red and green within 2 times of each other. Each channel's
// factor is taken 2 levels either way, so that the noise of dark pixels
// does not decide.
constexpr double kBlueLeast = 0.95;
constexpr double kBlueAtMost = 1.6;
constexpr double kRedGreenAlike = 2.0;
constexpr int kChannelSlack = 2;
// The texture goes on: the pixel's spread of brightness relative to its
// mean at least a fifth of that of its lit surroundings, and a seed's at
// least half (a dark picture's compression smooths the inside of shadows;
// calm water and smooth dark materials have next to none).
constexpr int kTextureShare = 5;      // 1 / 0.2
constexpr int kSeedTextureShare = 2;  // 1 / 0.5
// A shadow pixel has at least this many of the 25 pixels around it (5 x 5)
// dark enough.
constexpr int kNeighbourRadius = 2;
constexpr int kNeighboursDark = 8;
// Two kinds of surface: green (vegetation, green above red and blue, in the
// shade as in the sun) and the rest. A pixel is measured against the lit
// pixels of its own kind where they are at least a tenth of the lit pixels
// of its window, else against all of them: a shadow on grass beside grey
// roofs keeps the light of a shadow against the grass, not against them.
constexpr std::int64_t kSurfaceShare = 10;
// Lit pixels: brighter than the mean of the pixels of their kind in their
// own window (a lawn is darker than the roofs around it and still lit), and
// at most twice as bright (bright clouds and glints are no surface the
// shadow lies on).
constexpr int kLitAtMost = 2;
// The texture's window: 5 x 5; its measure in 1/4096.
constexpr int kTextureRadius = 2;
constexpr std::int64_t kTextureScale = 4096;

// The sums of a window along a row: out[x] is the sum of column[x - r]
// through column[x + r], clipped to the row.
template <typename T>
void BoxAlongRow(const T* column, int width, int radius, T* out) {
  T sum = 0;
  for (int x = 0; x < std::min(radius, width); ++x) sum += column[x];
  // Column x + radius enters while x < entering, column x - radius - 1
  // leaves from x = leaving on: up to four runs, each without a test.
  const int entering = std::max(0, width - radius), leaving = std::min(width, radius + 1);
  int x = 0;
  for (; x < std::min(entering, leaving); ++x) out[x] = sum += column[x + radius];
  for (; x < entering; ++x) out[x] = sum += column[x + radius] - column[x - radius - 1];
  for (; x < leaving; ++x) out[x] = sum;
  for (; x < width; ++x) out[x] = sum -= column[x - radius - 1];
}

std::int64_t IntegerSqrt(std::int64_t v) {
  std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (s > 0 && s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

// Green above red and blue: vegetation (see kSurfaceShare).
inline bool IsGreen(std::int64_t blue, std::int64_t green, std::int64_t red) { return green > red && green > blue; }

// The picture's rows as the stages read them.
struct Source {
  const RowsView& picture;
  const RowsView& validity;
  const RowsView& nir;
  int width;
  int height;
  int radius;  // of the window of the lit surroundings
  bool Valid(int y, int x) const { return validity.Empty() || validity[y][x] != 0; }
  const std::uint8_t* Pixels(int y) const { return picture[y]; }
  bool HasNir() const { return !nir.Empty(); }
};

// What the first stage finds of each pixel q, kept for the rows the
// second stage's windows span: whether q is lit (and green) and its colour
// if so, its texture, and its 5 x 5 brightness sum and pixels with data.
class LitRows {
 public:
  LitRows(int width, int rows)
      : width_(width), rows_(rows), lit(Size()), vegetation(Size()), blue(Size()), green(Size()), red(Size()),
        nir(Size()), texture(Size()), brightness(Size()), pixels(Size()) {}
  std::size_t Offset(int y) const { return static_cast<std::size_t>(((y % rows_) + rows_) % rows_) * width_; }

 private:
  std::size_t Size() const { return static_cast<std::size_t>(width_) * rows_; }
  int width_;
  int rows_;

 public:
  std::vector<std::uint8_t> lit, vegetation;              // lit; lit and green above red and blue
  std::vector<std::uint8_t> blue, green, red, nir;        // the colour (and near infrared) where lit, else 0
  std::vector<std::uint16_t> texture;               // of every pixel with data
  std::vector<std::uint16_t> brightness;            // the 5 x 5 sum of blue + green + red
  std::vector<std::uint8_t> pixels;                 // with data in the 5 x 5 window
};

// The first stage, row after row: each pixel's window of the lit radius and its
// texture window, kept as column sums that rows enter and leave.
class LitStage {
 public:
  LitStage(const Source& source, LitRows& into)
      : source_(source), into_(into), width_(source.width), count_{Column(), Column()}, sum_{Column(), Column()},
        near5_(width_), sum5_(width_), squares5_(width_), rowCount_{Column(), Column()}, rowSum_{Column(), Column()},
        rowNear5_(width_), rowSum5_(width_), rowSquares5_(width_) {}

  // Row q, the rows before it since `start` having been made in order.
  void Make(int q, int start) {
    const int r = source_.radius, t = kTextureRadius, height = source_.height;
    if (q == start) {
      for (int y = std::max(0, q - r); y < std::min(height, q + r + 1); ++y) Enter(y, 1, false);
      for (int y = std::max(0, q - t); y < std::min(height, q + t + 1); ++y) Enter(y, 1, true);
    } else {
      if (q + r < height) Enter(q + r, 1, false);
      if (q - r - 1 >= 0) Enter(q - r - 1, -1, false);
      if (q + t < height) Enter(q + t, 1, true);
      if (q - t - 1 >= 0) Enter(q - t - 1, -1, true);
    }
    for (int kind = 0; kind < 2; ++kind) {
      BoxAlongRow(count_[kind].data(), width_, r, rowCount_[kind].data());
      BoxAlongRow(sum_[kind].data(), width_, r, rowSum_[kind].data());
    }
    BoxAlongRow(near5_.data(), width_, t, rowNear5_.data());
    BoxAlongRow(sum5_.data(), width_, t, rowSum5_.data());
    BoxAlongRow(squares5_.data(), width_, t, rowSquares5_.data());
    const std::size_t at = into_.Offset(q);
    const std::uint8_t* pixels = source_.Pixels(q);
    const std::uint8_t* nir = source_.HasNir() ? source_.nir[q] : nullptr;
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = at + x;
      into_.lit[i] = into_.vegetation[i] = into_.blue[i] = into_.green[i] = into_.red[i] = into_.nir[i] = 0;
      into_.texture[i] = 0;
      into_.brightness[i] = static_cast<std::uint16_t>(rowSum5_[x]);
      into_.pixels[i] = static_cast<std::uint8_t>(rowNear5_[x]);
      if (!source_.Valid(q, x)) continue;
      const std::int64_t n = rowNear5_[x], s1 = rowSum5_[x];
      const std::int64_t spread = IntegerSqrt(std::max<std::int64_t>(0, n * rowSquares5_[x] - s1 * s1));
      into_.texture[i] = static_cast<std::uint16_t>(std::min<std::int64_t>(65535, spread * kTextureScale / (s1 + 3 * n)));
      const std::uint8_t* p = pixels + 3 * x;
      const std::int64_t v = std::int64_t{p[0]} + p[1] + p[2];
      const int kind = IsGreen(p[0], p[1], p[2]);
      const std::int64_t scaled = v * rowCount_[kind][x], sum = rowSum_[kind][x];
      if (scaled >= sum && scaled <= kLitAtMost * sum) {
        into_.lit[i] = 1;
        into_.vegetation[i] = static_cast<std::uint8_t>(kind);
        into_.blue[i] = p[0];
        into_.green[i] = p[1];
        into_.red[i] = p[2];
        if (nir) into_.nir[i] = nir[x];
      }
    }
  }

 private:
  void Enter(int y, int sign, bool texture) {
    const std::uint8_t* p = source_.Pixels(y);
    for (int x = 0; x < width_; ++x, p += 3) {
      if (!source_.Valid(y, x)) continue;
      const int v = p[0] + p[1] + p[2];
      if (texture) {
        near5_[x] += sign;
        sum5_[x] += sign * v;
        squares5_[x] += sign * v * v;
      } else {
        const int kind = IsGreen(p[0], p[1], p[2]);
        count_[kind][x] += sign;
        sum_[kind][x] += sign * v;
      }
    }
  }

  const Source& source_;
  LitRows& into_;
  int width_;
  std::vector<std::int32_t> Column() const { return std::vector<std::int32_t>(width_); }

  // The window's pixels with data of each kind (0 other, 1 green), their
  // brightness summed; the texture window's.
  std::array<std::vector<std::int32_t>, 2> count_, sum_;
  std::vector<std::int32_t> near5_, sum5_, squares5_;
  std::array<std::vector<std::int32_t>, 2> rowCount_, rowSum_;
  std::vector<std::int32_t> rowNear5_, rowSum5_, rowSquares5_;
};

// The second stage's codes of a pixel.
constexpr std::uint8_t kDark = 1;    // dark enough, the light and texture of a shadow
constexpr std::uint8_t kSeed = 2;    // and darker still
constexpr std::uint8_t kNoData = 4;

// The lit pixels of the rows of the lit radius around the row the second stage
// decides, all of them or the vegetation alone: column sums of their
// count, colours and textures that rows enter and leave, and the sums of
// each pixel's window along the row.
struct LitSums {
  LitSums(int width, bool vegetation)
      : vegetation(vegetation), columns(width), window(width) {}

  void Enter(const LitRows& rows, int y, int sign) {
    const std::size_t at = rows.Offset(y);
    // 0 or `sign` a pixel, without a branch the pattern of lit pixels would
    // mislead.
    const std::uint8_t* taken = (vegetation ? rows.vegetation : rows.lit).data() + at;
    const std::uint8_t *blue = rows.blue.data() + at, *green = rows.green.data() + at, *red = rows.red.data() + at,
                       *nir = rows.nir.data() + at;
    const std::uint16_t* texture = rows.texture.data() + at;
    Sums& sums = columns;
    for (std::size_t x = 0; x < sums.lit.size(); ++x) {
      const std::int32_t weight = sign * taken[x];
      sums.lit[x] += weight;
      sums.blue[x] += weight * blue[x];
      sums.green[x] += weight * green[x];
      sums.red[x] += weight * red[x];
      sums.nir[x] += weight * nir[x];
      sums.texture[x] += weight * std::int32_t{texture[x]};
    }
  }
  void AlongRow(int width, int radius, bool nir) {
    const Sums& from = columns;
    Sums& to = window;
    for (auto [column, window] : {std::pair{&from.lit, &to.lit}, std::pair{&from.blue, &to.blue},
                                  std::pair{&from.green, &to.green}, std::pair{&from.red, &to.red},
                                  std::pair{&from.texture, &to.texture}})
      BoxAlongRow(column->data(), width, radius, window->data());
    if (nir) BoxAlongRow(from.nir.data(), width, radius, to.nir.data());
  }

  struct Sums {
    explicit Sums(int width) : lit(width), blue(width), green(width), red(width), nir(width), texture(width) {}
    // The texture sum of a window is below 65535 x 129 x 129 < 2^31.
    std::vector<std::int32_t> lit, blue, green, red, nir, texture;
  };
  bool vegetation;
  Sums columns;  // over the rows
  Sums window;   // and along the row: each pixel's window
};

// The lit surroundings a pixel is measured against: the lit pixels of its
// kind in its window where there are enough of them, else all its lit
// pixels (see kSurfaceShare).
struct Surroundings {
  std::int64_t lit = 0, blue = 0, green = 0, red = 0, nir = 0, texture = 0;
};
Surroundings SurroundingsOf(const LitSums& all, const LitSums& vegetation, int x, bool green) {
  const LitSums::Sums& a = all.window;
  const LitSums::Sums& v = vegetation.window;
  const Surroundings every{a.lit[x], a.blue[x], a.green[x], a.red[x], a.nir[x], a.texture[x]};
  const Surroundings greens{v.lit[x], v.blue[x], v.green[x], v.red[x], v.nir[x], v.texture[x]};
  const Surroundings own = green ? greens
                                 : Surroundings{every.lit - greens.lit,     every.blue - greens.blue,
                                                every.green - greens.green, every.red - greens.red,
                                                every.nir - greens.nir,     every.texture - greens.texture};
  return kSurfaceShare * own.lit >= every.lit ? own : every;
}

// The light of a shadow: each channel's factor against the lit
// surroundings, taken with kChannelSlack levels either way.
bool LightOfAShadow(const double own[3], const double lit[3]) {
  double high[3], low[3];
  for (int c = 0; c < 3; ++c) {
    high[c] = (own[c] + kChannelSlack) / (lit[c] + 1);
    low[c] = std::max(own[c] - kChannelSlack, 0.0) / (lit[c] + 1);
  }
  // Blue, green, red.
  const double lowestOfRedGreen = std::min(high[1], high[2]);
  const double highestOfRedGreen = std::max(low[1], low[2]);
  return high[0] >= kBlueLeast * highestOfRedGreen && low[0] <= kBlueAtMost * lowestOfRedGreen &&
         highestOfRedGreen <= kRedGreenAlike * lowestOfRedGreen;
}

// Rows [first, last) of the second stage's codes, into `codes` (row y at
// (y - first) * width), with the evidence of the rows of `rows` among them.
void DecideDarkness(const Source& source, int first, int last, RowRange rows, const RowsView& evidence,
                    std::vector<std::uint8_t>& codes) {
  const int width = source.width, height = source.height, r = source.radius;
  const int start = std::max(0, first - r);
  LitRows kept(width, 2 * r + 1);
  LitStage stage(source, kept);
  LitSums all(width, false), vegetation(width, true);
  const auto enter = [&](int y, int sign) {
    all.Enter(kept, y, sign);
    vegetation.Enter(kept, y, sign);
  };
  const int madeUntil = std::min(height, first + r + 1);
  for (int q = start; q < madeUntil; ++q) {
    stage.Make(q, start);
    enter(q, 1);
  }
  int made = madeUntil;
  std::vector<std::int32_t> near3(width), blue3(width), green3(width), red3(width), nir3(width);
  std::vector<std::int32_t> columnNear(width), columnBlue(width), columnGreen(width), columnRed(width),
      columnNir(width);
  const auto enterOwn = [&](int y, int sign) {
    const std::uint8_t* px = source.Pixels(y);
    const std::uint8_t* infrared = source.HasNir() ? source.nir[y] : nullptr;
    for (int x = 0; x < width; ++x, px += 3) {
      if (!source.Valid(y, x)) continue;
      columnNear[x] += sign;
      columnBlue[x] += sign * px[0];
      columnGreen[x] += sign * px[1];
      columnRed[x] += sign * px[2];
      if (infrared) columnNir[x] += sign * infrared[x];
    }
  };
  for (int p = first; p < last; ++p) {
    if (p > first) {
      if (p - r - 1 >= 0) enter(p - r - 1, -1);
      if (p + r < height) {
        stage.Make(made, start);
        enter(made, 1);
        ++made;
      }
    }
    all.AlongRow(width, r, source.HasNir());
    vegetation.AlongRow(width, r, source.HasNir());
    // The pixel's own colour: the mean of its 3 x 3 pixels with data, as
    // column sums that rows enter and leave.
    if (p == first) {
      for (int y = std::max(0, p - 1); y < std::min(height, p + 2); ++y) enterOwn(y, 1);
    } else {
      if (p + 1 < height) enterOwn(p + 1, 1);
      if (p - 2 >= 0) enterOwn(p - 2, -1);
    }
    BoxAlongRow(columnNear.data(), width, 1, near3.data());
    BoxAlongRow(columnBlue.data(), width, 1, blue3.data());
    BoxAlongRow(columnGreen.data(), width, 1, green3.data());
    BoxAlongRow(columnRed.data(), width, 1, red3.data());
    if (source.HasNir()) BoxAlongRow(columnNir.data(), width, 1, nir3.data());
    const std::size_t at = kept.Offset(p);
    std::uint8_t* code = codes.data() + static_cast<std::size_t>(p - first) * width;
    std::uint8_t* shown = (!evidence.Empty() && p >= rows.first && p < rows.last) ? evidence[p] : nullptr;
    for (int x = 0; x < width; ++x) {
      code[x] = 0;
      if (shown) shown[x] = 0;
      if (!source.Valid(p, x)) {
        code[x] = kNoData;
        continue;
      }
      const Surroundings lit =
          SurroundingsOf(all, vegetation, x, IsGreen(blue3[x], green3[x], red3[x]));
      if (lit.lit == 0) continue;
      const double litBrightness = double(lit.blue + lit.green + lit.red) / lit.lit + 3;
      double darkness = (double(blue3[x] + green3[x] + red3[x]) / near3[x] + 3) / litBrightness;
      if (source.HasNir()) {
        // Dark enough in both, and as dark as the two on average: the near
        // infrared shows the shadows of a canopy the colours hardly do.
        const double inNir = (double(nir3[x]) / near3[x] + 1) / (double(lit.nir) / lit.lit + 1);
        darkness = std::max({(darkness + inNir) / 2, darkness - kNirLeeway, inNir - kNirLeeway});
      }
      if (shown) shown[x] = static_cast<std::uint8_t>(255 - std::min(255.0, std::floor(darkness * 255 + 0.5)));
      if (darkness > kWeakDarkness) continue;
      const double darkness5 = (double(kept.brightness[at + x]) / kept.pixels[at + x] + 3) / litBrightness;
      if (darkness5 > kWeakDarkness) continue;
      const std::int64_t ownTexture = std::int64_t{kept.texture[at + x]} * lit.lit;
      if (kTextureShare * ownTexture < lit.texture) continue;
      const double litColour[3] = {double(lit.blue) / lit.lit, double(lit.green) / lit.lit, double(lit.red) / lit.lit};
      const double own[3] = {double(blue3[x]) / near3[x], double(green3[x]) / near3[x], double(red3[x]) / near3[x]};
      if (!LightOfAShadow(own, litColour)) continue;
      const bool seed = darkness <= kStrongDarkness && kSeedTextureShare * ownTexture >= lit.texture;
      code[x] = seed ? kDark | kSeed : kDark;
    }
  }
}

// The final marks of rows `rows` from the codes of rows [first, ...): dark
// pixels near a seed among enough dark pixels.
void KeepNearSeeds(const std::vector<std::uint8_t>& codes, int first, int last, int width, RowRange rows,
                   const RowsView& marks) {
  std::vector<std::int32_t> columnSeeds(width), columnDark(width), seeds(width), dark(width);
  const auto codesOf = [&](int y) { return codes.data() + static_cast<std::size_t>(y - first) * width; };
  // Rows of codes entering (sign 1) or leaving (-1) the column sums of seeds
  // (kSeedReach either side) or of dark pixels (kNeighbourRadius).
  const auto enter = [&](int y, int sign, bool seed) {
    if (y < first || y >= last) return;
    const std::uint8_t* code = codesOf(y);
    std::vector<std::int32_t>& column = seed ? columnSeeds : columnDark;
    const std::uint8_t bit = seed ? kSeed : kDark;
    for (int x = 0; x < width; ++x) column[x] += sign * ((code[x] & bit) != 0);
  };
  for (int y = rows.first - kSeedReach; y <= rows.first + kSeedReach; ++y) enter(y, 1, true);
  for (int y = rows.first - kNeighbourRadius; y <= rows.first + kNeighbourRadius; ++y) enter(y, 1, false);
  for (int f = rows.first; f < rows.last; ++f) {
    if (f > rows.first) {
      enter(f + kSeedReach, 1, true);
      enter(f - kSeedReach - 1, -1, true);
      enter(f + kNeighbourRadius, 1, false);
      enter(f - kNeighbourRadius - 1, -1, false);
    }
    BoxAlongRow(columnSeeds.data(), width, kSeedReach, seeds.data());
    BoxAlongRow(columnDark.data(), width, kNeighbourRadius, dark.data());
    const std::uint8_t* code = codes.data() + static_cast<std::size_t>(f - first) * width;
    std::uint8_t* mark = marks[f];
    for (int x = 0; x < width; ++x) {
      if (code[x] & kNoData)
        mark[x] = kInvalid;
      else
        mark[x] = (code[x] & kDark) && seeds[x] > 0 && dark[x] >= kNeighboursDark ? kCandidate : kNotCandidate;
    }
  }
}

}  // namespace

int LitRadiusFor(double pixelMetres) {
  if (!(pixelMetres > 0)) return kLitRadius;
  const double radius = std::round(kLitReachMetres / pixelMetres);
  return static_cast<int>(std::clamp(radius, double{kNarrowestLitRadius}, double{kLitRadius}));
}

void MarkRobustShadows(const RowsView& picture, const RowsView& validity, const RowsView& nir, int width, int height,
                       RowRange rows, const RowsView& marks, const RowsView& evidence, int litRadius, int threads) {
  const Source source{picture, validity, nir, width, height, std::clamp(litRadius, kNarrowestLitRadius, kLitRadius)};
  // Each worker warms its windows up on the rows above its own: ranges of
  // fewer rows than that would spend more on it than on their work.
  const int ranges = std::max(1, std::min(threads, rows.Count() / (2 * source.radius)));
  ForEachRowBand(rows.Count(), ranges, [&](int, int from, int to) {
    const RowRange own{rows.first + from, rows.first + to};
    const int first = std::max(0, own.first - kSeedReach), last = std::min(height, own.last + kSeedReach);
    std::vector<std::uint8_t> codes(static_cast<std::size_t>(last - first) * width);
    DecideDarkness(source, first, last, own, evidence, codes);
    KeepNearSeeds(codes, first, last, width, own, marks);
  });
}

}  // namespace sd
