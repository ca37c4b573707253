// The stages of the structure-tensor smoothing that work on the gradient
// planes. Each takes its planes as row pointers with their size, so that a
// faster version of one stage can be checked against it on the same input.
//
// gx and gy are the column and row derivatives (rows x cols floats). The 5 x 5
// window sums mirror their indexes at the borders (ReflectIndex), so rows and
// cols must be at least 3; every float sum keeps its running value as a float
// and adds each term in extended precision.
#pragma once

namespace sd {

// Writes, for every pixel, the direction along the local structure, 0..pi:
// 0.5 * atan2(2 Jxy + 0.001, D + 0.001) + pi/2, with Jxy = sum gx gy and
// D = sum (gx^2 - gy^2) over the pixel's 5 x 5 window. orientation is rows x cols.
void ComputeOrientation(float* const* orientation, const float* const* gx, const float* const* gy, int rows,
                        int cols);

// Writes, for every pixel, the coherence (Q^2 + P^2) / S^2 of its 5 x 5 window,
// with P = sum 2 gx gy, Q = sum (gx^2 - gy^2), S = sum (gx^2 + gy^2): 1 where
// all gradients are parallel, about 0 where they have no preferred direction.
// Where S = 0 (no gradient at all in the window) the coherence is 0, so that a
// flat area is smoothed like any area without structure.
void ComputeCoherence(float* const* coherence, const float* const* gx, const float* const* gy, int rows,
                      int cols);

// Writes, for every pixel, its edge energy (gx^2 + gy^2) * (1 - coherence),
// from the pixel's own gradient, and returns 0.75 times the largest energy
// (-7.5e7 for an empty plane).
float ComputeEdgeEnergy(float* const* energy, const float* const* gx, const float* const* gy,
                        const float* const* coherence, int rows, int cols);

// The per-pixel pieces of the three stages above, shared with the faster
// banded version so that both compute each value with the same expression.
// The *At functions read the 5 x 5 window around (i, j), mirrored; only the
// rows ReflectIndex(i + dy), |dy| <= 2, of gx and gy are read.
float OrientationAt(const float* const* gx, const float* const* gy, int i, int j, int rows, int cols);
float CoherenceAt(const float* const* gx, const float* const* gy, int i, int j, int rows, int cols);
// From the window sums: Jxy = sum gx gy and D = sum (gx^2 - gy^2).
float OrientationFromSums(float jxy, float d);
// From the window sums P = sum 2 gx gy, Q = sum (gx^2 - gy^2), S = sum
// (gx^2 + gy^2); 0 where S = 0.
float CoherenceFromSums(float p, float q, float s);
float EdgeEnergyAt(float gx, float gy, float coherence);
// 0.75 times the largest edge energy, as ComputeEdgeEnergy returns it.
float EnergyScale(float largestEnergy);

// The widths of one pixel's smoothing kernel, radius >= 1: along the structure
// radius / (edgeEnergy / energyScale + 1), from radius where the pixel has no
// edge energy down to radius / (1 + 4/3) at the largest; across it
// (1 - coherence) * along + 0.001. Where energyScale <= 0 no pixel has edge
// energy to speak of and along is radius.
struct KernelWidths {
  float along;
  float across;
};
KernelWidths LocalKernelWidths(float edgeEnergy, float energyScale, float coherence, int radius);

// Fills kernel ((2 radius + 1) squared, radius >= 0) with an oriented Gaussian,
// normalised to sum 1: element [a][b], with x = b - radius, y = a - radius,
// u = x cos(-theta) - y sin(-theta), v = x sin(-theta) + y cos(-theta), is
// exp(-u^2 / sigmaAlong^2 - v^2 / sigmaAcross^2) before the normalisation.
// sigmaAlong and sigmaAcross must be positive.
void BuildLocalKernel(float* const* kernel, int radius, float theta, float sigmaAlong, float sigmaAcross);

// cos(-theta) and sin(-theta) as BuildLocalKernel stores them.
struct KernelRotation {
  float c;
  float s;
};
KernelRotation RotationOf(float theta);

// One weight of BuildLocalKernel before the normalisation, at column offset x
// and row offset y; along2 and across2 are the squared widths.
float LocalKernelWeight(int x, int y, KernelRotation rotation, long double along2, long double across2);

}  // namespace sd
