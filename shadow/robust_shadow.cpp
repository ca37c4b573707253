#include "shadow/robust_shadow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/parallel_rows.h"
#include "shadow/shadow_detect.h"

// The loops along a row over several columns of sums are vectorised only
// by the vectoriser's full cost model (-O2 takes only loops whose length it
// knows): integer sums and elementwise arithmetic, the same bytes either
// way.
#pragma GCC optimize("vect-cost-model=dynamic")

namespace sd {
namespace {

// The darkness (the pixel's brightness plus 3 over its lit surroundings'
// plus 3: the 3 keeps black pixels from dividing by nothing) at or below
// which a pixel may be shadow, and at or below which it is a seed.
constexpr double kWeakDarkness = 0.70;
constexpr double kStrongDarkness = 0.55;
// A pixel next to a shadow pixel (see KeepNearSeeds) is shadow at this
// darkness: the edge of a shadow, blurred by the lens, and the pixels
// beside the object that casts it, whose 3 x 3 colour takes the object's.
constexpr double kRimDarkness = 0.85;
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
// A bluish pixel (blue above green and at least 3 / 2 of red: water; not a
// grey surface in the shade, whose blue the sky's light raises by a third)
// dark against its kind without their light of a shadow is measured against
// the lit bluish pixels too: a shadow on calm water beside a quay has the
// light of a shadow against the water, not against the quay.
constexpr std::int64_t kSurfaceShare = 10;
constexpr std::int64_t kBluishOverRed[2] = {3, 2};
// Lit pixels: brighter than the mean of the pixels of their kind in their
// own window (a lawn is darker than the roofs around it and still lit), and
// at most twice as bright (bright clouds and glints are no surface the
// shadow lies on); a pixel neither green nor bluish against the others
// neither green nor bluish (a quay is more than twice as bright as the water
// and the quay together), and a bluish pixel, lit among the bluish ones,
// against them.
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

// BoxAlongRow of two columns at once, in one 64-bit sum (`high` times 2^32
// plus `low`): the sums along a row are a chain of additions each waiting
// for the last, and one chain makes both. The columns are not negative and
// the sums of each window below 2^31.
void BoxPairAlongRow(const std::int32_t* high, const std::int32_t* low, int width, int radius, std::int32_t* outHigh,
                     std::int32_t* outLow) {
  const auto pair = [&](int x) {
    return std::uint64_t{static_cast<std::uint32_t>(high[x])} << 32 | static_cast<std::uint32_t>(low[x]);
  };
  const auto put = [&](int x, std::uint64_t sum) {
    outHigh[x] = static_cast<std::int32_t>(sum >> 32);
    outLow[x] = static_cast<std::int32_t>(sum & 0xffffffffu);
  };
  std::uint64_t sum = 0;
  for (int x = 0; x < std::min(radius, width); ++x) sum += pair(x);
  const int entering = std::max(0, width - radius), leaving = std::min(width, radius + 1);
  int x = 0;
  for (; x < std::min(entering, leaving); ++x) put(x, sum += pair(x + radius));
  for (; x < entering; ++x) put(x, sum += pair(x + radius) - pair(x - radius - 1));
  for (; x < leaving; ++x) put(x, sum);
  for (; x < width; ++x) put(x, sum -= pair(x - radius - 1));
}

std::int64_t IntegerSqrt(std::int64_t v) {
  std::int64_t s = static_cast<std::int64_t>(std::sqrt(static_cast<double>(v)));
  while (s > 0 && s * s > v) --s;
  while ((s + 1) * (s + 1) <= v) ++s;
  return s;
}

// Green above red and blue: vegetation; blue above green and red: bluish
// (see kSurfaceShare).
inline bool IsGreen(std::int64_t blue, std::int64_t green, std::int64_t red) { return green > red && green > blue; }
inline bool IsBluish(std::int64_t blue, std::int64_t green, std::int64_t red) {
  return blue > green && kBluishOverRed[1] * blue >= kBluishOverRed[0] * red;
}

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
// second stage's windows span: whether q is lit (and green), or lit among
// the bluish, its colour, its texture, and its 5 x 5 brightness sum and
// pixels with data.
class LitRows {
 public:
  LitRows(int width, int rows)
      : width_(width), rows_(rows), lit(Size()), vegetation(Size()), bluish(Size()), blue(Size()), green(Size()),
        red(Size()), nir(Size()), texture(Size()), brightness(Size()), pixels(Size()) {}
  std::size_t Offset(int y) const { return static_cast<std::size_t>(((y % rows_) + rows_) % rows_) * width_; }

 private:
  std::size_t Size() const { return static_cast<std::size_t>(width_) * rows_; }
  int width_;
  int rows_;

 public:
  std::vector<std::uint8_t> lit, vegetation;              // lit; lit and green above red and blue
  std::vector<std::uint8_t> bluish;                       // lit among the bluish pixels
  std::vector<std::uint8_t> blue, green, red, nir;        // the colour (and near infrared) of pixels with data, else 0
  std::vector<std::uint16_t> texture;               // of every pixel with data
  std::vector<std::uint16_t> brightness;            // the 5 x 5 sum of blue + green + red
  std::vector<std::uint8_t> pixels;                 // with data in the 5 x 5 window
};

// The first stage, row after row: each pixel's window of the lit radius and its
// texture window, kept as column sums that rows enter and leave.
class LitStage {
 public:
  LitStage(const Source& source, LitRows& into)
      : source_(source), into_(into), width_(source.width), keptRows_(2 * source.radius + 2),
        kinds_(static_cast<std::size_t>(width_) * keptRows_), values_(kinds_.size()),
        count_{Column(), Column(), Column()}, sum_{Column(), Column(), Column()}, near5_(width_), sum5_(width_),
        squares5_(width_), rowCount_{Column(), Column(), Column()}, rowSum_{Column(), Column(), Column()},
        rowNear5_(width_), rowSum5_(width_), rowSquares5_(width_) {}

  // Row q, the rows before it since `start` having been made in order.
  void Make(int q, int start) {
    const int r = source_.radius, t = kTextureRadius, height = source_.height;
    if (q == start) {
      for (int y = std::max(0, q - r); y < std::min(height, q + r + 1); ++y) {
        Classify(y);
        Enter(y, 1, false);
      }
      for (int y = std::max(0, q - t); y < std::min(height, q + t + 1); ++y) Enter(y, 1, true);
    } else {
      if (q + r < height) {
        Classify(q + r);
        Enter(q + r, 1, false);
      }
      if (q - r - 1 >= 0) Enter(q - r - 1, -1, false);
      if (q + t < height) Enter(q + t, 1, true);
      if (q - t - 1 >= 0) Enter(q - t - 1, -1, true);
    }
    for (int kind = 0; kind < 3; ++kind) {
      BoxPairAlongRow(count_[kind].data(), sum_[kind].data(), width_, r, rowCount_[kind].data(), rowSum_[kind].data());
    }
    BoxPairAlongRow(near5_.data(), sum5_.data(), width_, t, rowNear5_.data(), rowSum5_.data());
    BoxAlongRow(squares5_.data(), width_, t, rowSquares5_.data());
    const std::size_t at = into_.Offset(q);
    const std::uint8_t* pixels = source_.Pixels(q);
    const std::uint8_t* kinds = kinds_.data() + KeptOffset(q);
    const std::uint16_t* values = values_.data() + KeptOffset(q);
    const std::uint8_t* nir = source_.HasNir() ? source_.nir[q] : nullptr;
    for (int x = 0; x < width_; ++x) {
      const std::size_t i = at + x;
      into_.lit[i] = into_.vegetation[i] = into_.bluish[i] = 0;
      into_.blue[i] = into_.green[i] = into_.red[i] = into_.nir[i] = 0;
      into_.texture[i] = 0;
      into_.brightness[i] = static_cast<std::uint16_t>(rowSum5_[x]);
      into_.pixels[i] = static_cast<std::uint8_t>(rowNear5_[x]);
      if (!source_.Valid(q, x)) continue;
      const std::int64_t n = rowNear5_[x], s1 = rowSum5_[x];
      const std::int64_t spread = IntegerSqrt(std::max<std::int64_t>(0, n * rowSquares5_[x] - s1 * s1));
      into_.texture[i] =
          static_cast<std::uint16_t>(std::min<std::int64_t>(65535, spread * kTextureScale / (s1 + 3 * n)));
      const std::uint8_t* p = pixels + 3 * x;
      const std::int64_t v = values[x];
      const int kind = (kinds[x] & kGreenKind) != 0, isBluish = (kinds[x] & kBluishKind) != 0;
      const int rest = !kind & !isBluish;
      const std::int64_t count = rowCount_[kind][x] - rest * rowCount_[kBluish][x],
                         sum = rowSum_[kind][x] - rest * rowSum_[kBluish][x], scaled = v * count;
      // Without branches, whose pattern prediction would miss.
      const int lit = (scaled >= sum) & (scaled <= kLitAtMost * sum);
      const std::int64_t scaledBluish = v * rowCount_[kBluish][x], sumBluish = rowSum_[kBluish][x];
      const int bluish = isBluish & (scaledBluish >= sumBluish) & (scaledBluish <= kLitAtMost * sumBluish);
      into_.lit[i] = static_cast<std::uint8_t>(lit);
      into_.vegetation[i] = static_cast<std::uint8_t>(lit & kind);
      into_.bluish[i] = static_cast<std::uint8_t>(bluish);
      into_.blue[i] = p[0];
      into_.green[i] = p[1];
      into_.red[i] = p[2];
      if (nir) into_.nir[i] = nir[x];
    }
  }

 private:
  // The kinds and brightness of row y's pixels, kept while the row is in
  // the window (rows enter and leave it twice each, and Make reads them).
  void Classify(int y) {
    const std::uint8_t* p = source_.Pixels(y);
    std::uint8_t* kinds = kinds_.data() + KeptOffset(y);
    std::uint16_t* values = values_.data() + KeptOffset(y);
    for (int x = 0; x < width_; ++x, p += 3) {
      values[x] = static_cast<std::uint16_t>(p[0] + p[1] + p[2]);
      kinds[x] = !source_.Valid(y, x)      ? 0
                 : IsGreen(p[0], p[1], p[2]) ? kGreenKind
                                             : kOtherKind | (IsBluish(p[0], p[1], p[2]) ? kBluishKind : 0);
    }
  }
  void Enter(int y, int sign, bool texture) {
    if (sign > 0)
      Add<1>(y, texture);
    else
      Add<-1>(y, texture);
  }
  // Every pixel or nothing of it by a mask, without a branch on the kind,
  // whose pattern prediction would miss.
  template <int kSign>
  void Add(int y, bool texture) {
    const std::uint8_t* kinds = kinds_.data() + KeptOffset(y);
    const std::uint16_t* values = values_.data() + KeptOffset(y);
    const auto add = [](std::int32_t& to, std::int32_t value) {
      if constexpr (kSign > 0)
        to += value;
      else
        to -= value;
    };
    if (texture) {
      std::int32_t *near = near5_.data(), *sum = sum5_.data(), *squares = squares5_.data();
      for (int x = 0; x < width_; ++x) {
        const std::int32_t taken = -std::int32_t{kinds[x] != 0}, v = values[x] & taken;
        add(near[x], taken & 1);
        add(sum[x], v);
        add(squares[x], v * v);
      }
      return;
    }
    std::int32_t *other = count_[0].data(), *green = count_[1].data(), *bluish = count_[kBluish].data();
    std::int32_t *otherSum = sum_[0].data(), *greenSum = sum_[1].data(), *bluishSum = sum_[kBluish].data();
    for (int x = 0; x < width_; ++x) {
      const std::int32_t kind = kinds[x], v = values[x];
      const std::int32_t isOther = kind & 1, isGreen = (kind >> 1) & 1, isBluish = (kind >> 2) & 1;
      add(other[x], isOther);
      add(otherSum[x], v & -isOther);
      add(green[x], isGreen);
      add(greenSum[x], v & -isGreen);
      add(bluish[x], isBluish);
      add(bluishSum[x], v & -isBluish);
    }
  }


  std::size_t KeptOffset(int y) const {
    return static_cast<std::size_t>(((y % keptRows_) + keptRows_) % keptRows_) * width_;
  }

  // A pixel's kind: bits of its kind of surface, none without data.
  static constexpr std::uint8_t kOtherKind = 1, kGreenKind = 2, kBluishKind = 4;

  const Source& source_;
  LitRows& into_;
  int width_;
  int keptRows_;                       // the window's rows, and the row leaving it
  std::vector<std::uint8_t> kinds_;    // of the kept rows
  std::vector<std::uint16_t> values_;  // their blue + green + red
  std::vector<std::int32_t> Column() const { return std::vector<std::int32_t>(width_); }

  // The window's pixels with data of each kind (0 other, 1 green, and
  // kBluish the bluish among the others), their brightness summed; the
  // texture window's.
  static constexpr int kBluish = 2;
  std::array<std::vector<std::int32_t>, 3> count_, sum_;
  std::vector<std::int32_t> near5_, sum5_, squares5_;
  std::array<std::vector<std::int32_t>, 3> rowCount_, rowSum_;
  std::vector<std::int32_t> rowNear5_, rowSum5_, rowSquares5_;
};

// The second stage's codes of a pixel.
constexpr std::uint8_t kDark = 1;    // dark enough, the light and texture of a shadow
constexpr std::uint8_t kSeed = 2;    // and darker still
constexpr std::uint8_t kNoData = 4;
constexpr std::uint8_t kOtherLight = 8;  // Judge's: dark and textured, without the light of a shadow
constexpr std::uint8_t kRim = 16;        // dark enough for the rim of a shadow

// The lit pixels of the rows of the lit radius around the row the second stage
// decides, all of them, the vegetation or the bluish: column sums of their
// count, colours and textures that rows enter and leave, and the sums of
// each pixel's window along the row.
struct LitSums {
  using Taken = std::vector<std::uint8_t> LitRows::*;
  // `textured`: with the sum of the textures; `nir`: of the near infrared.
  LitSums(int width, Taken taken, bool textured, bool nir)
      : taken(taken), textured(textured), nir(nir), columns(width), window(width) {}

  void Enter(const LitRows& rows, int y, int sign) {
    const std::size_t at = rows.Offset(y);
    // Every pixel or nothing of it by a mask, without a branch the pattern
    // of lit pixels would mislead.
    const std::uint8_t* taken = (rows.*(this->taken)).data() + at;
    const auto add = [&](std::vector<std::int32_t>& sums, const auto* values) {
      const int n = static_cast<int>(sums.size());
      std::int32_t* to = sums.data();
      if (sign > 0)
        for (int x = 0; x < n; ++x) to[x] += std::int32_t{values[x]} & -std::int32_t{taken[x]};
      else
        for (int x = 0; x < n; ++x) to[x] -= std::int32_t{values[x]} & -std::int32_t{taken[x]};
    };
    add(columns.lit, taken);
    add(columns.blue, rows.blue.data() + at);
    add(columns.green, rows.green.data() + at);
    add(columns.red, rows.red.data() + at);
    if (nir) add(columns.nir, rows.nir.data() + at);
    if (textured) add(columns.texture, rows.texture.data() + at);
  }
  void AlongRow(int width, int radius) {
    const Sums& from = columns;
    Sums& to = window;
    BoxPairAlongRow(from.blue.data(), from.green.data(), width, radius, to.blue.data(), to.green.data());
    if (textured)
      BoxPairAlongRow(from.lit.data(), from.texture.data(), width, radius, to.lit.data(), to.texture.data());
    else
      BoxAlongRow(from.lit.data(), width, radius, to.lit.data());
    if (nir)
      BoxPairAlongRow(from.red.data(), from.nir.data(), width, radius, to.red.data(), to.nir.data());
    else
      BoxAlongRow(from.red.data(), width, radius, to.red.data());
  }

  struct Sums {
    explicit Sums(int width) : lit(width), blue(width), green(width), red(width), nir(width), texture(width) {}
    // The texture sum of a window is below 65535 x 129 x 129 < 2^31.
    std::vector<std::int32_t> lit, blue, green, red, nir, texture;
  };
  Taken taken;
  bool textured, nir;
  Sums columns;  // over the rows
  Sums window;   // and along the row: each pixel's window
};

// The lit surroundings a pixel is measured against: the lit pixels of its
// kind in its window where there are enough of them, else all its lit
// pixels (see kSurfaceShare).
struct Surroundings {
  std::int64_t lit = 0, blue = 0, green = 0, red = 0, nir = 0, texture = 0;
};
Surroundings WindowOf(const LitSums& sums, int x) {
  const LitSums::Sums& w = sums.window;
  return {w.lit[x], w.blue[x], w.green[x], w.red[x], w.nir[x], w.texture[x]};
}
Surroundings SurroundingsOf(const LitSums& all, const LitSums& vegetation, int x, bool green) {
  // Chosen before any is gathered: copies of a chosen one would wait on
  // the stores of its parts.
  const std::int64_t every = all.window.lit[x], greens = vegetation.window.lit[x];
  if (kSurfaceShare * (green ? greens : every - greens) < every) return WindowOf(all, x);
  if (green) return WindowOf(vegetation, x);
  const LitSums::Sums &a = all.window, &v = vegetation.window;
  return {a.lit[x] - v.lit[x],     a.blue[x] - v.blue[x], a.green[x] - v.green[x],
          a.red[x] - v.red[x],     a.nir[x] - v.nir[x],   a.texture[x] - v.texture[x]};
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

// What a pixel is judged by: the sums of its 3 x 3 pixels with data (their
// count, colour and near infrared), of its 5 x 5 (count and brightness) and
// its texture.
struct Pixel {
  std::int64_t near3, blue3, green3, red3, nir3;
  std::int64_t near5, brightness5;
  std::int64_t texture;
};

// A pixel's darkness against the lit surroundings `lit` (at least one
// pixel).
inline double DarknessOf(const Pixel& pixel, const Surroundings& lit, bool hasNir) {
  const double litBrightness = double(lit.blue + lit.green + lit.red) / lit.lit + 3;
  const double darkness = (double(pixel.blue3 + pixel.green3 + pixel.red3) / pixel.near3 + 3) / litBrightness;
  if (!hasNir) return darkness;
  // Dark enough in both, and as dark as the two on average: the near
  // infrared shows the shadows of a canopy the colours hardly do.
  const double inNir = (double(pixel.nir3) / pixel.near3 + 1) / (double(lit.nir) / lit.lit + 1);
  return std::max({(darkness + inNir) / 2, darkness - kNirLeeway, inNir - kNirLeeway});
}

// The second stage's code of a pixel of `darkness` (at most kWeakDarkness)
// against the lit surroundings `lit`, its texture against that of
// `textured`; kOtherLight where only the light of a shadow is missing.
std::uint8_t Judge(const Pixel& pixel, const Surroundings& lit, const Surroundings& textured, double darkness) {
  const double litBrightness = double(lit.blue + lit.green + lit.red) / lit.lit + 3;
  if ((double(pixel.brightness5) / pixel.near5 + 3) / litBrightness > kWeakDarkness) return 0;
  const std::int64_t ownTexture = pixel.texture * textured.lit;
  if (kTextureShare * ownTexture < textured.texture) return 0;
  const double litColour[3] = {double(lit.blue) / lit.lit, double(lit.green) / lit.lit, double(lit.red) / lit.lit};
  const double own[3] = {double(pixel.blue3) / pixel.near3, double(pixel.green3) / pixel.near3,
                         double(pixel.red3) / pixel.near3};
  if (!LightOfAShadow(own, litColour)) return kOtherLight;
  const bool seed = darkness <= kStrongDarkness && kSeedTextureShare * ownTexture >= textured.texture;
  return seed ? kDark | kSeed : kDark;
}

// Rows [first, last) of the second stage's codes, into `codes` (row y at
// (y - first) * width), with the evidence of the rows of `rows` among them.
void DecideDarkness(const Source& source, int first, int last, RowRange rows, const RowsView& evidence,
                    std::vector<std::uint8_t>& codes) {
  const int width = source.width, height = source.height, r = source.radius;
  const int start = std::max(0, first - r);
  LitRows kept(width, 2 * r + 1);
  LitStage stage(source, kept);
  // The bluish surroundings give the light and darkness of a shadow on a
  // bluish surface; its texture is measured against those of its kind.
  const bool nir = source.HasNir();
  LitSums all(width, &LitRows::lit, true, nir), vegetation(width, &LitRows::vegetation, true, nir),
      bluish(width, &LitRows::bluish, false, nir);
  const auto enter = [&](int y, int sign) {
    all.Enter(kept, y, sign);
    vegetation.Enter(kept, y, sign);
    bluish.Enter(kept, y, sign);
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
    all.AlongRow(width, r);
    vegetation.AlongRow(width, r);
    bluish.AlongRow(width, r);
    // The pixel's own colour: the mean of its 3 x 3 pixels with data, as
    // column sums that rows enter and leave.
    if (p == first) {
      for (int y = std::max(0, p - 1); y < std::min(height, p + 2); ++y) enterOwn(y, 1);
    } else {
      if (p + 1 < height) enterOwn(p + 1, 1);
      if (p - 2 >= 0) enterOwn(p - 2, -1);
    }
    BoxPairAlongRow(columnNear.data(), columnBlue.data(), width, 1, near3.data(), blue3.data());
    BoxPairAlongRow(columnGreen.data(), columnRed.data(), width, 1, green3.data(), red3.data());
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
      const Pixel pixel{near3[x], blue3[x], green3[x], red3[x], nir3[x], kept.pixels[at + x], kept.brightness[at + x],
                        kept.texture[at + x]};
      const Surroundings lit = SurroundingsOf(all, vegetation, x, IsGreen(blue3[x], green3[x], red3[x]));
      if (lit.lit == 0) continue;
      const double darkness = DarknessOf(pixel, lit, source.HasNir());
      if (shown) shown[x] = static_cast<std::uint8_t>(255 - std::min(255.0, std::floor(darkness * 255 + 0.5)));
      if (darkness > kRimDarkness) continue;
      code[x] = kRim;
      if (darkness > kWeakDarkness) continue;
      code[x] = kRim | Judge(pixel, lit, lit, darkness);
      if ((code[x] & kOtherLight) == 0) continue;
      // Dark and textured against the surroundings of its kind without their
      // light of a shadow: a bluish pixel may have it against the bluish ones.
      code[x] = kRim;
      if (!IsBluish(blue3[x], green3[x], red3[x])) continue;
      const Surroundings water = WindowOf(bluish, x);
      if (kSurfaceShare * water.lit < WindowOf(all, x).lit) continue;
      const double againstWater = DarknessOf(pixel, water, source.HasNir());
      if (againstWater <= kWeakDarkness) code[x] = kRim | (Judge(pixel, water, lit, againstWater) & (kDark | kSeed));
    }
  }
}

// The final marks of rows `rows` from the codes of rows [first, last):
// dark pixels near a seed among enough dark pixels (the cores), and the
// pixels of the rim, near a seed and next to a core.
void KeepNearSeeds(const std::vector<std::uint8_t>& codes, int first, int last, int width, RowRange rows,
                   const RowsView& marks) {
  const auto codesOf = [&](int y) { return codes.data() + static_cast<std::size_t>(y - first) * width; };
  // Rows of codes entering (sign 1) or leaving (-1) the column sums of the
  // pixels with `bit`.
  const auto enter = [&](std::vector<std::int32_t>& column, int y, int sign, std::uint8_t bit) {
    if (y < first || y >= last) return;
    const std::uint8_t* code = codesOf(y);
    for (int x = 0; x < width; ++x) column[x] += sign * ((code[x] & bit) != 0);
  };
  // The dark pixels among enough dark pixels, a row either side of `rows`
  // too (rows outside [first, last) are outside the picture).
  const int coreFirst = std::max(first, rows.first - 1), coreLast = std::min(last, rows.last + 1);
  std::vector<std::uint8_t> cores(static_cast<std::size_t>(coreLast - coreFirst) * width);
  {
    std::vector<std::int32_t> columnDark(width), dark(width);
    for (int y = coreFirst - kNeighbourRadius; y <= coreFirst + kNeighbourRadius; ++y) enter(columnDark, y, 1, kDark);
    for (int g = coreFirst; g < coreLast; ++g) {
      if (g > coreFirst) {
        enter(columnDark, g + kNeighbourRadius, 1, kDark);
        enter(columnDark, g - kNeighbourRadius - 1, -1, kDark);
      }
      BoxAlongRow(columnDark.data(), width, kNeighbourRadius, dark.data());
      const std::uint8_t* code = codesOf(g);
      std::uint8_t* core = cores.data() + static_cast<std::size_t>(g - coreFirst) * width;
      for (int x = 0; x < width; ++x) core[x] = (code[x] & kDark) && dark[x] >= kNeighboursDark;
    }
  }
  const auto coresOf = [&](int y) { return cores.data() + static_cast<std::size_t>(y - coreFirst) * width; };
  std::vector<std::int32_t> columnSeeds(width), seeds(width), columnCores(width), nearCores(width);
  const auto enterCores = [&](int y, int sign) {
    if (y < coreFirst || y >= coreLast) return;
    const std::uint8_t* core = coresOf(y);
    for (int x = 0; x < width; ++x) columnCores[x] += sign * core[x];
  };
  for (int y = rows.first - kSeedReach; y <= rows.first + kSeedReach; ++y) enter(columnSeeds, y, 1, kSeed);
  for (int y = rows.first - 1; y <= rows.first + 1; ++y) enterCores(y, 1);
  for (int f = rows.first; f < rows.last; ++f) {
    if (f > rows.first) {
      enter(columnSeeds, f + kSeedReach, 1, kSeed);
      enter(columnSeeds, f - kSeedReach - 1, -1, kSeed);
      enterCores(f + 1, 1);
      enterCores(f - 2, -1);
    }
    BoxAlongRow(columnSeeds.data(), width, kSeedReach, seeds.data());
    BoxAlongRow(columnCores.data(), width, 1, nearCores.data());
    const std::uint8_t* code = codesOf(f);
    const std::uint8_t* core = coresOf(f);
    std::uint8_t* mark = marks[f];
    for (int x = 0; x < width; ++x) {
      if (code[x] & kNoData)
        mark[x] = kInvalid;
      else
        mark[x] = seeds[x] > 0 && (core[x] || ((code[x] & kRim) && nearCores[x] > 0)) ? kCandidate : kNotCandidate;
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
