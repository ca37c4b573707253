// Structure-tensor anisotropic smoothing: every pixel becomes the mean of its
// neighbourhood weighted by a Gaussian that is long along the local structure
// and narrow across it, so edges stay sharp while flat areas are smoothed.
// One pass, not an iterated diffusion.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/error.h"
#include "ratio/array2d.h"
#include "ratio/gaussian_dev.h"
#include "ratio/image_filter.h"
#include "ratio/structure_tensor.h"

namespace sd {

// One pixel of SmoothAlongStructure, from that pixel's orientation,
// coherence and edge energy; only the rows ReflectIndex(i + k), |k| <= radius,
// of input are read.
template <typename In, typename Out>
Out SmoothPixel(const In* const* input, int i, int j, int rows, int cols, int radius, float orientation,
                float coherence, float edgeEnergy, float energyScale, float* const* localKernel) {
  const KernelWidths widths = LocalKernelWidths(edgeEnergy, energyScale, coherence, radius);
  BuildLocalKernel(localKernel, radius, orientation, widths.along, widths.across);
  // The weighted sum is the derivative filters' correlation, with the local
  // kernel in place of theirs.
  const float s = IMAGE_FILTER<In, float>::CorrelateAt(input, i, j, rows, cols, localKernel, radius, radius);
  return static_cast<Out>(static_cast<long long>(s));
}

// The weighted means of input (rows x cols) into result, radius >= 1: at
// pixel (i, j) the LocalKernelWidths of its edge energy and coherence shape
// the local kernel along its orientation (BuildLocalKernel into localKernel,
// 2 radius + 1 squared), and the result is the truncated kernel-weighted sum
// over the mirrored neighbourhood (kernel rows outer, columns inner, a float
// running sum). rows and cols must exceed radius.
template <typename In, typename Out>
void SmoothAlongStructure(Out* const* result, const In* const* input, int rows, int cols, int radius,
                          const float* const* orientation, const float* const* coherence,
                          const float* const* edgeEnergy, float energyScale, float* const* localKernel) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      result[i][j] = SmoothPixel<In, Out>(input, i, j, rows, cols, radius, orientation[i][j], coherence[i][j],
                                          edgeEnergy[i][j], energyScale, localKernel);
    }
  }
}

// In: the input element type, Out: the result's (both bytes in the system).
template <typename In, typename Out>
class STRUCTURE_ANISOTROPIC_SMOOTH {
 public:
  // The gradient filters' sigma; their kernels reach 4 pixels.
  static constexpr float kGradientSigma = 1.0f;
  static constexpr int kGradientReach = 4;

  void SetRadius(int radius) { Radius = radius; }

  // Smooths input (rows x cols, row pointers, only read) into Result, and
  // leaves the orientation, coherence and edge energy of every pixel in the
  // float arrays. Does nothing when Radius <= 0. Throws sd::Error, with
  // nothing changed, when rows or cols is not above the largest reach (4 for
  // the gradients, Radius for the local kernel).
  void Run(const In* const* input, int rows, int cols) {
    if (Radius <= 0) return;
    const int reach = std::max(Radius, kGradientReach);
    if (rows <= reach || cols <= reach || Radius > kLargestRadius) {
      throw Error("A plane of " + std::to_string(cols) + " x " + std::to_string(rows) +
                  " pixels cannot be smoothed with radius " + std::to_string(Radius));
    }
    KernelSize = 2 * Radius + 1;
    DerivX.SetSigma(kGradientSigma);
    DerivY.SetSigma(kGradientSigma);
    LocalKernel.Resize(KernelSize, KernelSize);
    Result.Resize(rows, cols);
    Orientation.Resize(rows, cols);
    Coherence.Resize(rows, cols);
    EdgeEnergy.Resize(rows, cols);
    DerivX.Apply(input, DerivX.kAlongColumns, rows, cols);
    DerivY.Apply(input, DerivY.kAlongRows, rows, cols);
    ComputeOrientation();
    ComputeCoherence();
    const float energyScale = ComputeEdgeEnergy();
    SmoothAlongStructure(Result.Data, input, rows, cols, Radius, Orientation.Data, Coherence.Data,
                         EdgeEnergy.Data, energyScale, LocalKernel.Data);
  }

  // The stages of Run, on the gradients of DerivX and DerivY (which must have
  // filtered a plane of the arrays' shape).
  void ComputeOrientation() {
    sd::ComputeOrientation(Orientation.Data, DerivX.Output.Data, DerivY.Output.Data, Orientation.Rows,
                           Orientation.Cols);
  }
  void ComputeCoherence() {
    sd::ComputeCoherence(Coherence.Data, DerivX.Output.Data, DerivY.Output.Data, Coherence.Rows, Coherence.Cols);
  }
  // Returns 0.75 times the largest edge energy.
  float ComputeEdgeEnergy() {
    return sd::ComputeEdgeEnergy(EdgeEnergy.Data, DerivX.Output.Data, DerivY.Output.Data, Coherence.Data,
                                 EdgeEnergy.Rows, EdgeEnergy.Cols);
  }
  // Fills LocalKernel (KernelSize squared, set by Run) for one pixel.
  void BuildLocalKernel(float theta, float sigmaAlong, float sigmaAcross) {
    sd::BuildLocalKernel(LocalKernel.Data, Radius, theta, sigmaAlong, sigmaAcross);
  }

  std::int32_t Radius = 0;               // half-size of the local kernel
  std::int32_t KernelSize = 0;           // 2 Radius + 1, set by Run
  ARRAY2D<float> Orientation;            // direction along the structure, radians
  ARRAY2D<float> Coherence;              // 0..1
  ARRAY2D<float> EdgeEnergy;             // gradient energy x (1 - coherence)
  ARRAY2D<float> LocalKernel;            // the current pixel's kernel
  GAUSSIAN_DEV<In, float> DerivX;        // derivative along the columns
  GAUSSIAN_DEV<In, float> DerivY;        // derivative along the rows
  ARRAY2D<Out> Result;                   // the smoothed plane

 private:
  // Keeps KernelSize within 32 bits.
  static constexpr int kLargestRadius = (std::numeric_limits<std::int32_t>::max() - 1) / 2;
};

}  // namespace sd
