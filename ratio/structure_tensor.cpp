/*
 * Derives oriented smoothing kernels from gradient planes. Sums over each pixel's window give its
 * orientation and coherence; coherence must be complete before the edge energies, and these must
 * cover the whole plane before their scale is known. Energy, scale and coherence then set the two
 * kernel widths, which together with the orientation shape a normalised Gaussian. The functions
 * share no state and write only to the planes they are given.
 */
#include "ratio/structure_tensor.h"

#include <cmath>
#include <numbers>

#include "core/reflect_index.h"

namespace sd {
namespace {

constexpr int kWindowReach = 2;  // the tensor window is 5 x 5

// Calls add(gx, gy) for the 25 samples of the window around (i, j), window
// rows outer, columns inner, the samples widened to extended precision.
template <typename Add>
void ForEachWindowSample(const float* const* gx, const float* const* gy, int i, int j, int rows, int cols,
                         Add add) {
  // The visiting order is part of the result: the callers round their sums to float after each
  // sample, so another order can change the last bits.
  for (int dy = -kWindowReach; dy <= kWindowReach; ++dy) {
    const int r = ReflectIndex(i + dy, rows);
    for (int dx = -kWindowReach; dx <= kWindowReach; ++dx) {
      const int c = ReflectIndex(j + dx, cols);
      add(static_cast<long double>(gx[r][c]), static_cast<long double>(gy[r][c]));
    }
  }
}

}  // namespace

// Half of atan2 spans -pi/2..pi/2, and the added pi/2 turns the gradient's direction into that of
// the structure. A window with only column derivatives gives about pi/2, down the rows; a flat one
// gives atan2(0.001, 0.001) / 2 + pi/2, about 1.963.
float OrientationFromSums(float jxy, float d) {
  constexpr double kHalfPi = std::numbers::pi / 2;
  const long double theta =
      0.5 * std::atan2(2 * static_cast<long double>(jxy) + 0.001, static_cast<long double>(d) + 0.001) + kHalfPi;
  return static_cast<float>(theta);
}

float OrientationAt(const float* const* gx, const float* const* gy, int i, int j, int rows, int cols) {
  float jxy = 0;
  float d = 0;
  ForEachWindowSample(gx, gy, i, j, rows, cols, [&](long double x, long double y) {
    jxy = static_cast<float>(jxy + x * y);
    d = static_cast<float>(d + (x * x - y * y));
  });
  return OrientationFromSums(jxy, d);
}

// The test for zero avoids 0/0, whose NaN would spread into the energies and widths. A single
// gradient (3, 4) gives p = 24, q = -7, s = 25, hence (49 + 576) / 625 = 1.
float CoherenceFromSums(float p, float q, float s) {
  const long double lp = p, lq = q, ls = s;
  return s == 0 ? 0.0f : static_cast<float>((lq * lq + lp * lp) / (ls * ls));
}

float CoherenceAt(const float* const* gx, const float* const* gy, int i, int j, int rows, int cols) {
  float p = 0;
  float q = 0;
  float s = 0;
  ForEachWindowSample(gx, gy, i, j, rows, cols, [&](long double x, long double y) {
    p = static_cast<float>(p + 2 * x * y);
    q = static_cast<float>(q + (x * x - y * y));
    s = static_cast<float>(s + (x * x + y * y));
  });
  return CoherenceFromSums(p, q, s);
}

float EdgeEnergyAt(float gx, float gy, float coherence) {
  const long double x = gx, y = gy;
  return static_cast<float>((x * x + y * y) * (1 - static_cast<long double>(coherence)));
}

void ComputeOrientation(float* const* orientation, const float* const* gx, const float* const* gy, int rows,
                        int cols) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) orientation[i][j] = OrientationAt(gx, gy, i, j, rows, cols);
}

void ComputeCoherence(float* const* coherence, const float* const* gx, const float* const* gy, int rows,
                      int cols) {
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < cols; ++j) coherence[i][j] = CoherenceAt(gx, gy, i, j, rows, cols);
}

float ComputeEdgeEnergy(float* const* energy, const float* const* gx, const float* const* gy,
                        const float* const* coherence, int rows, int cols) {
  // Starts far below zero so that the first ordinary energy replaces it, even an energy of 0.
  float largest = -100000000.0f;
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      const float e = EdgeEnergyAt(gx[i][j], gy[i][j], coherence[i][j]);
      energy[i][j] = e;
      if (e > largest) largest = e;
    }
  }
  return EnergyScale(largest);
}

float EnergyScale(float largestEnergy) { return static_cast<float>(0.75 * static_cast<long double>(largestEnergy)); }

KernelWidths LocalKernelWidths(float edgeEnergy, float energyScale, float coherence, int radius) {
  // With radius 3, an energy equal to the largest gives a share of 4/3 and along = 3 / (7/3),
  // about 1.286. Coherence 1 then leaves across at 0.001, which keeps the later division by its
  // square defined.
  const long double share = energyScale > 0 ? edgeEnergy / static_cast<long double>(energyScale) : 0;
  const float along = static_cast<float>(radius / (share + 1));
  const float across = static_cast<float>((1 - static_cast<long double>(coherence)) * along + 0.001);
  return {along, across};
}

KernelRotation RotationOf(float theta) {
  return {static_cast<float>(std::cos(-static_cast<long double>(theta))),
          static_cast<float>(std::sin(-static_cast<long double>(theta)))};
}

// Turns the offset into u along the structure and v across it. At theta = pi/2, c is about 0 and s
// is -1, so u is about y and the long axis runs down the rows.
float LocalKernelWeight(int x, int y, KernelRotation rotation, long double along2, long double across2) {
  const long double c = rotation.c, s = rotation.s;
  const long double u = static_cast<float>(x * c - y * s);
  const long double v = static_cast<float>(x * s + y * c);
  return static_cast<float>(std::exp(-(u * u) / along2 - (v * v) / across2));
}

void BuildLocalKernel(float* const* kernel, int radius, float theta, float sigmaAlong, float sigmaAcross) {
  const KernelRotation rotation = RotationOf(theta);
  const long double along2 = static_cast<long double>(sigmaAlong) * sigmaAlong;
  const long double across2 = static_cast<long double>(sigmaAcross) * sigmaAcross;
  const int size = 2 * radius + 1;
  // The centre weight is exp(0) = 1 and no weight is negative, so with positive widths the sum is
  // at least 1 and the division below is defined.
  float sum = 0;
  for (int a = 0; a < size; ++a) {
    for (int b = 0; b < size; ++b) {
      kernel[a][b] = LocalKernelWeight(b - radius, a - radius, rotation, along2, across2);
      sum = static_cast<float>(static_cast<long double>(sum) + kernel[a][b]);
    }
  }
  for (int a = 0; a < size; ++a)
    for (int b = 0; b < size; ++b) kernel[a][b] = static_cast<float>(static_cast<long double>(kernel[a][b]) / sum);
}

}  // namespace sd
