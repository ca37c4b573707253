/*
 * Recomputes the ratio image of a 24-bit picture and keeps the result of each stage for
 * comparison. A first pass over the pixels builds a histogram of hue / (intensity + 1) to find a
 * threshold, and a second maps the ratios against it. The mapped plane is differentiated both
 * ways, the products of the gradients are summed over 5 x 5 windows to give orientation, coherence
 * and energy, and these shape a separate 7 x 7 smoothing kernel for each pixel. Terms are
 * evaluated in long double and rounded to float at fixed points, so moving a cast or reordering a
 * sum can change the last bit.
 */
#include "independent_ratio.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace sd::testing_ratio {
namespace {

using Ext = long double;
const Ext kPi = std::numbers::pi;  // the double pi, widened

// For n = 5, index -1 gives 4 - |4 - 1| = 3 short of nothing but 1, and index 8 gives 4 - |4 - 8|
// = 0. The result stays in range while |i| <= 2(n - 1), so the derivatives' reach of 4 needs sides
// of at least 5.
int Mirror(int i, int n) { return (n - 1) - std::abs((n - 1) - std::abs(i)); }

struct Grid {
  int w, h;
  std::vector<float> v;
  Grid(int width, int height) : w(width), h(height), v(static_cast<std::size_t>(width) * height) {}
  float& at(int x, int y) { return v[static_cast<std::size_t>(y) * w + x]; }
  float at(int x, int y) const { return v[static_cast<std::size_t>(y) * w + x]; }
  float mirrored(int x, int y) const { return at(Mirror(x, w), Mirror(y, h)); }
};

// Hue (unrounded) and intensity of one pixel.
void Transform(int r, int g, int b, Ext& hue, float& intensity) {
  const Ext third = 0.3333333333333333;
  intensity = static_cast<float>(r * third + g * third + b * third);
  const float v1 = static_cast<float>(r * Ext(-0.4081666666666666) - g * Ext(0.4081666666666666) +
                                      b * Ext(0.8163333333333332));
  const float v2 = static_cast<float>(r * Ext(0.4083299305839118) - g * Ext(0.8166598611678236));
  // The last factor is 1 / (2 pi), so the angle, shifted to 0..2 pi, scales to 0..255. The small
  // addend makes a gray pixel, where v1 and v2 are zero, point along the positive axis: its hue is
  // 127.5.
  hue = (atan2l(v2, v1 + Ext(0.00001)) + kPi) * 255 * Ext(0.15915494309189535);
}

// Correlation with a 9 x 9 kernel: the derivative of exp(-(x^2 + y^2) / 2)
// along x (alongRows false) or along y.
Grid Derivative(const Grid& in, bool alongRows) {
  float k[9][9];
  for (int a = 0; a < 9; ++a)
    for (int b = 0; b < 9; ++b) {
      const int x = b - 4, y = a - 4;
      k[a][b] = static_cast<float>(expl(-(x * x + y * y) / Ext(2)) * (-(alongRows ? y : x) / kPi));
    }
  Grid out(in.w, in.h);
  for (int y = 0; y < in.h; ++y)
    for (int x = 0; x < in.w; ++x) {
      float s = 0;
      // The running sum is rounded to float after each product, so the row-by-row order of the
      // additions is part of the result.
      for (int a = 0; a < 9; ++a)
        for (int b = 0; b < 9; ++b) s = static_cast<float>(s + Ext(in.mirrored(x + b - 4, y + a - 4)) * k[a][b]);
      out.at(x, y) = s;
    }
  return out;
}

}  // namespace

IndependentStages IndependentRatioImage(const Bitmap& picture) {
  const int w = picture.Width(), h = picture.Height();
  if (picture.Format() != PixelFormat::Bgr24) throw std::logic_error("not a 24-bit picture");
  auto channel = [&](int x, int y, int c) { return int{picture.Row(y)[3 * x + c]}; };

  int bins[256] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Ext hue;
      float intensity;
      Transform(channel(x, y, 2), channel(x, y, 1), channel(x, y, 0), hue, intensity);
      const float ratio = static_cast<float>(static_cast<float>(hue) / (Ext(intensity) + 1));
      // Adding 0.5 before truncating makes bin k hold the ratios from k - 0.5 up to k + 0.5. The
      // hue is at most 255 and the divisor at least 1, so the index stays within 0..255.
      ++bins[static_cast<int>(ratio + Ext(0.5))];
    }
  // 0.95 as a double is 4278419646001971 / 2^52, just below 0.95: the exact
  // product lies at least n x 4e-17 below a whole number, far more than the
  // extended rounding moves it, so its floor is the extended truncation.
  const long long wanted = static_cast<long long>((static_cast<__int128>(w * h) * 4278419646001971LL) >> 52);
  int k = 0;
  // Stops at the first bin where the running count reaches wanted; since wanted does not exceed
  // the pixel count, that happens within the 256 bins. For 48 x 36 pixels, wanted is 1641 of 1728.
  for (long long seen = bins[0]; seen < wanted; seen += bins[++k]) {}
  const float threshold = k + 0.5f;

  Grid mapped(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      Ext hue;
      float intensity;
      Transform(channel(x, y, 2), channel(x, y, 1), channel(x, y, 0), hue, intensity);
      // Here the hue is cut to a whole number first, unlike in the histogram pass, which keeps its
      // fraction.
      const float r = static_cast<float>(static_cast<long long>(hue) / (Ext(intensity) + 1));
      const Ext d = Ext(r) - threshold;
      // Ratios above the threshold saturate; those below fall off as a Gaussian. A ratio 5 below
      // it gives 255 * exp(-1) = 93.8, stored as 93.
      mapped.at(x, y) = r > threshold ? 255 : static_cast<int>(255 * expl(-(d * d) / 25));
    }

  const Grid gx = Derivative(mapped, false), gy = Derivative(mapped, true);
  Grid theta(w, h), coherence(w, h), energy(w, h);
  float largest = -1e8f;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float jxy = 0, d = 0, p = 0, s = 0;
      for (int a = -2; a <= 2; ++a)
        for (int b = -2; b <= 2; ++b) {
          const Ext u = gx.mirrored(x + b, y + a), v = gy.mirrored(x + b, y + a);
          jxy = static_cast<float>(jxy + u * v);
          d = static_cast<float>(d + (u * u - v * v));
          p = static_cast<float>(p + 2 * u * v);
          s = static_cast<float>(s + (u * u + v * v));
        }
      // Half the doubled angle is the dominant gradient direction, and pi / 2 turns it to run
      // along the edge. The 0.001 terms fix the angle of a flat window at pi / 8 + pi / 2.
      theta.at(x, y) = static_cast<float>(0.5L * atan2l(2 * Ext(jxy) + Ext(0.001), d + Ext(0.001)) + kPi / 2);
      // Gradients that all share one line give 1 and balanced ones 0; a flat window would divide
      // zero by zero, hence the test.
      coherence.at(x, y) = s == 0 ? 0 : static_cast<float>((Ext(d) * d + Ext(p) * p) / (Ext(s) * s));
      const Ext u = gx.at(x, y), v = gy.at(x, y);
      energy.at(x, y) = static_cast<float>((u * u + v * v) * (1 - Ext(coherence.at(x, y))));
      if (energy.at(x, y) > largest) largest = energy.at(x, y);
    }
  const float scale = static_cast<float>(0.75L * largest);

  IndependentStages stages;
  stages.mapped.assign(mapped.v.begin(), mapped.v.end());
  stages.gx = gx.v;
  stages.gy = gy.v;
  stages.orientation = theta.v;
  stages.coherence = coherence.v;
  stages.energy = energy.v;
  stages.energyScale = scale;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A picture without energy has scale 0 and takes share 0, so along is 3. At the pixel of
      // largest energy share is 4/3, and along shrinks to 9/7.
      const Ext share = scale > 0 ? energy.at(x, y) / Ext(scale) : 0;
      const float along = static_cast<float>(3 / (share + 1));
      // The 0.001 keeps the width above zero when coherence is 1, as it is squared into a divisor
      // below.
      const float across = static_cast<float>((1 - Ext(coherence.at(x, y))) * along + Ext(0.001));
      stages.along.push_back(along);
      stages.across.push_back(across);
      const float c = static_cast<float>(cosl(-Ext(theta.at(x, y))));
      const float sn = static_cast<float>(sinl(-Ext(theta.at(x, y))));
      float kernel[7][7], sum = 0;
      for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b) {
          // Rotating by minus theta makes u the offset along the edge and v the offset across it.
          const Ext u = static_cast<float>((b - 3) * Ext(c) - (a - 3) * Ext(sn));
          const Ext v = static_cast<float>((b - 3) * Ext(sn) + (a - 3) * Ext(c));
          kernel[a][b] = static_cast<float>(expl(-(u * u) / (Ext(along) * along) - (v * v) / (Ext(across) * across)));
          sum = static_cast<float>(sum + Ext(kernel[a][b]));
        }
      float s = 0;
      for (int a = 0; a < 7; ++a)
        for (int b = 0; b < 7; ++b) {
          // The centre weight is exp(0) = 1 and no weight is negative, so the sum is at least 1.
          const float weight = static_cast<float>(kernel[a][b] / Ext(sum));
          stages.kernels.push_back(weight);
          s = static_cast<float>(s + Ext(mapped.mirrored(x + b - 3, y + a - 3)) * weight);
        }
      // The sum is truncated, not rounded, so a slip just below a whole number changes the byte.
      stages.ratio.push_back(static_cast<std::uint8_t>(static_cast<int>(s)));
    }
  return stages;
}

}  // namespace sd::testing_ratio
