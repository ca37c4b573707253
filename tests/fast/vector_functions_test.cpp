// The vector approximations of the fast kernels against extended precision,
// over their whole domains: the kernels' rounding checks rely on these error
// bounds, so a wrong coefficient or octant would slip past them.
#pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl")
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Vectors pass between the test's own functions only, all compiled alike.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/engine.h"
#include "ratio/fast_smooth_kernels.h"
#include "ratio/fast_vector.h"

namespace sd::fast {
namespace {

// The largest error of f over `count` random 8-lane vectors drawn by draw,
// each lane's error measured by error(lane inputs, lane result).
template <typename Draw, typename Function, typename Error>
double LargestError(int count, Draw draw, Function f, Error error) {
  alignas(64) double a[8], b[8], out[8];
  double largest = 0;
  for (int n = 0; n < count; ++n) {
    draw(a, b);
    _mm512_store_pd(out, f(_mm512_load_pd(a), _mm512_load_pd(b)));
    for (int lane = 0; lane < 8; ++lane)
      largest = std::max(largest, static_cast<double>(error(a[lane], b[lane], out[lane])));
  }
  return largest;
}

class VectorFunctions : public testing::Test {
 protected:
  void SetUp() override {
    if (!ProcessorRuns(Engine::kAvx512)) GTEST_SKIP() << "no AVX-512 on this processor";
  }
  std::mt19937_64 generator{5};
};

TEST_F(VectorFunctions, ExpIsWithinItsRelativeBound) {
  std::uniform_real_distribution<double> argument(-105, 0);
  const double largest = LargestError(
      100000, [&](double* a, double*) { for (int i = 0; i < 8; ++i) a[i] = argument(generator); },
      [](V x, V) { return Exp(x); },
      [](double x, double, double e) { return std::fabs(e / std::exp(static_cast<long double>(x)) - 1); });
  EXPECT_LT(largest, 0x1p-50);
}

TEST_F(VectorFunctions, FloatExpIsWithinItsRelativeBound) {
  // A dense random draw over the domain, its ends and the reduction's switch
  // points (odd multiples of ln 2 / 2).
  std::uniform_real_distribution<float> argument(-87, 0);
  alignas(64) float t[16], e[16];
  double largest = 0;
  for (int n = 0; n < 200000; ++n) {
    for (int i = 0; i < 16; ++i) t[i] = n == 0 ? (i == 0 ? 0.0f : i == 1 ? -87.0f : -i * 0.34657359f) : argument(generator);
    _mm512_store_ps(e, ExpF(_mm512_load_ps(t)));
    for (int i = 0; i < 16; ++i)
      largest = std::max(largest, static_cast<double>(std::fabs(e[i] / std::exp(static_cast<long double>(t[i])) - 1)));
  }
  EXPECT_LT(largest, 0x1p-21) << std::log2(largest);
}

TEST_F(VectorFunctions, SinCosAreWithinTheirBounds) {
  // The kernels turn by -theta, theta about 0..pi; the reduction covers
  // |t| <= 8, and tiny angles must keep their relative precision.
  std::uniform_real_distribution<double> angle(-8, 8);
  std::uniform_real_distribution<double> exponent(-60, 0);
  const auto draw = [&](double* a, double*) {
    for (int i = 0; i < 8; ++i) a[i] = i % 4 == 0 ? std::ldexp(angle(generator), static_cast<int>(exponent(generator))) : angle(generator);
  };
  // In units of the bound 2^-50 |exact| + 2^-100.
  const auto relative = [](long double exact, double approximate) {
    return std::fabs(approximate - exact) / (0x1p-50L * std::fabs(exact) + 0x1p-100L);
  };
  const auto sine = [](V t, V) { V s, c; SinCos(t, s, c); return s; };
  const auto cosine = [](V t, V) { V s, c; SinCos(t, s, c); return c; };
  EXPECT_LT(LargestError(100000, draw, sine,
                         [&](double t, double, double s) { return relative(std::sin(static_cast<long double>(t)), s); }),
            1);
  EXPECT_LT(LargestError(100000, draw, cosine,
                         [&](double t, double, double c) { return relative(std::cos(static_cast<long double>(t)), c); }),
            1);
}

TEST_F(VectorFunctions, Atan2IsWithinItsAbsoluteBoundInEveryOctant) {
  std::uniform_real_distribution<double> coordinate(-1000, 1000);
  std::uniform_int_distribution<int> scale(-30, 30);
  const auto draw = [&](double* y, double* x) {
    for (int i = 0; i < 8; ++i) {
      y[i] = std::ldexp(coordinate(generator), scale(generator));
      x[i] = i == 0 ? -y[i] : i == 1 ? 0.0 : std::ldexp(coordinate(generator), scale(generator));
    }
  };
  const double largest = LargestError(
      200000, draw, [](V y, V x) { return Atan2(y, x); },
      [](double y, double x, double a) {
        return std::fabs(a - std::atan2(static_cast<long double>(y), static_cast<long double>(x)));
      });
  EXPECT_LT(largest, 0x1p-50);
}

TEST_F(VectorFunctions, NearMidpointMarksExactlyTheDoublesWithinReachOfAMidpoint) {
  // Doubles k ulps from a float midpoint and from a float, in many binades
  // and both signs: marked iff |k| <= 16 and near the midpoint.
  std::uniform_int_distribution<int> exponent(-120, 120);
  std::uniform_int_distribution<std::uint32_t> significand(0, (1u << 23) - 1);
  alignas(64) double x[8];
  for (int n = 0; n < 2000; ++n) {
    const float f = (n % 2 ? -1 : 1) * std::ldexp(1 + significand(generator) * 0x1p-23f, exponent(generator));
    const double midpoint = f + std::copysign(std::ldexp(1.0, std::ilogb(f) - 24), f);
    for (int k = -20; k <= 20; k += 4) {
      for (int lane = 0; lane < 8; ++lane) {
        const double from = lane < 4 ? midpoint : f;
        double v = from;
        for (int step = 0; step < std::abs(k + lane % 4); ++step) v = std::nextafter(v, k + lane % 4 < 0 ? -1e300 : 1e300);
        x[lane] = v;
      }
      const __mmask8 marked = NearMidpoint(_mm512_load_pd(x), 16);
      for (int lane = 0; lane < 8; ++lane) {
        const bool expected = lane < 4 && std::abs(k + lane % 4) <= 16;
        EXPECT_EQ(marked >> lane & 1, expected ? 1 : 0) << f << " k " << k + lane % 4 << " lane " << lane;
      }
    }
  }
}

TEST_F(VectorFunctions, RoundFarRoundsToNearestWhereverItKeepsALane) {
  // Doubles k ulps from a float midpoint and from a float, in many binades
  // (and just below powers of two) and both signs: RoundFar<4> clears a lane
  // iff it lies within -16 .. 15 ulps of the midpoint, and every lane it
  // keeps is rounded as a conversion to float rounds it.
  std::uniform_int_distribution<int> exponent(-120, 120);
  std::uniform_int_distribution<std::uint32_t> significand(0, (1u << 23) - 1);
  alignas(64) double x[8], rounded[8];
  for (int n = 0; n < 2000; ++n) {
    const float magnitude = n % 3 == 0 ? std::ldexp(2 - 0x1p-23f, exponent(generator))
                                       : std::ldexp(1 + significand(generator) * 0x1p-23f, exponent(generator));
    const float f = (n % 2 ? -1 : 1) * magnitude;
    const double midpoint = f + std::copysign(std::ldexp(1.0, std::ilogb(f) - 24), f);
    for (int k = -24; k <= 24; k += 4) {
      for (int lane = 0; lane < 8; ++lane) {
        const double from = lane < 4 ? midpoint : f;
        const int steps = k + lane % 4;
        double v = from;
        for (int step = 0; step < std::abs(steps); ++step) v = std::nextafter(v, steps < 0 ? -1e300 : 1e300);
        x[lane] = v;
      }
      __mmask8 far = 0xFF;
      _mm512_store_pd(rounded, RoundFar<4>(_mm512_load_pd(x), far));
      for (int lane = 0; lane < 8; ++lane) {
        const int towardMagnitude = f < 0 ? -(k + lane % 4) : k + lane % 4;
        const bool near = lane < 4 && towardMagnitude >= -16 && towardMagnitude <= 15;
        EXPECT_EQ(far >> lane & 1, near ? 0 : 1) << f << " k " << k + lane % 4 << " lane " << lane;
        if (far >> lane & 1) {
          EXPECT_EQ(rounded[lane], static_cast<float>(x[lane])) << x[lane];
        }
      }
    }
  }
}

}  // namespace
}  // namespace sd::fast
