// The vector kernels of the fast smoothing (internal to ratio/). Each handles
// the columns [first, last) of some rows, at least kVectorPixels of them. Rows
// are read from first - reach to last + reach - 1 without mirroring, so the
// caller passes rows whose ends are extended by the mirrored elements (reach 4
// for the derivatives, 2 for the tensor window, 3 for the smoothing). Every
// value equals the straightforward computation's to the bit: the arithmetic
// is done in double precision, or in float where that provably rounds alike,
// and wherever the result could differ from rounding the extended-precision
// value the lane is recomputed with the straightforward expression
// (fast_vector.h tells how). The smoothing first estimates each pixel with a
// proven error bound and keeps the estimate's byte where the bound decides
// it (fast_smooth_kernels.cpp tells why that is sound).
#pragma once

#include <cstdint>
#include <vector>

namespace sd::fast {

inline constexpr int kVectorPixels = 16;

// Whether every running sum of the correlation of bytes with the 9 x 9
// kernels kx and ky (row-major) is a value with at most 64 significant bits,
// which GradientRows needs (true for the derivative kernels).
bool GradientSumsFitExtended(const float* kx, const float* ky);

// Derivative rows: gx[i], gy[i] for rows [rowFirst, rowLast) and columns
// [first, last). kx and ky are the 9 x 9 kernels, row-major, for which
// GradientSumsFitExtended holds. input has all rows, each of cols bytes with
// 4 mirrored bytes before and after.
void GradientRows(const std::uint8_t* const* input, int rows, int cols, int rowFirst, int rowLast, int first,
                  int last, const float* kx, const float* ky, float* const* gx, float* const* gy);

// The first column j in [from, n) whose squared gradient, gx[j]^2 + gy[j]^2
// rounded once to double, exceeds `largest`; n when none does. A column it
// passes over cannot beat `largest` in the straightforward scan either: its
// squared gradient rounded to extended and then to float is at most
// `largest` (a double at most a float lies within 2^-52 of it, far inside
// the float's rounding interval), and its edge energy is at most that.
int NextAboveSquares(const float* gx, const float* gy, int from, int n, float largest);

// The estimated gradients of row i (GradientEstimate with profiles p and q)
// into ex[0..cols) and ey[0..cols); input as for GradientRows, columnP and
// columnQ scratch of cols + 8 floats.
void EstimateGradientRow(const std::uint8_t* const* input, int rows, int cols, int i, const float* p, const float* q,
                         float* columnP, float* columnQ, float* ex, float* ey);

// The first column j in [from, n) whose estimated gradient (ex[j], ey[j]),
// each within `bound` of the exact one, may have a squared magnitude above
// `largest`; n when none may. A column passed over fails the test of
// NextAboveSquares for its exact gradient.
int NextPossiblyAbove(const float* ex, const float* ey, int from, int n, float largest, double bound);

// Working memory of TensorRows, kept by one thread from call to call so that
// it is allocated once.
struct TensorScratch {
  std::vector<double> samples;
};

// Window sums of the structure tensor at rows [rowFirst, rowLast), columns
// [first, last): writes orientation, coherence and edge energy. gx, gy are
// read at the mirrored rows within +-2, each row at columns [first - 2, last
// + 2).
void TensorRows(const float* const* gx, const float* const* gy, int rows, int cols, int rowFirst, int rowLast,
                int first, int last, float* const* orientation, float* const* coherence, float* const* energy,
                TensorScratch& scratch);

// Smoothed pixels with radius 3, rows [rowFirst, rowLast), columns [first,
// last). input is read at the mirrored rows within +-3, each row at columns
// [first - 3, last + 4).
void SmoothRows(const std::uint8_t* const* input, int rows, int rowFirst, int rowLast, int first, int last,
                const float* const* orientation, const float* const* coherence, const float* const* energy,
                float energyScale, std::uint8_t* const* result);

}  // namespace sd::fast
