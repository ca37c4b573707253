// Correlation of a plane with a rectangular kernel, mirrored at the borders.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "core/reflect_index.h"
#include "ratio/array2d.h"

namespace sd {

// In: the input element type (bytes); Out: the kernel and output element type
// (32-bit floats). The kernel is set by a derived filter (GAUSSIAN_DEV).
template <typename In, typename Out>
class IMAGE_FILTER {
 public:
  // Correlates input (rows x cols, row pointers, only read) with Kernel into
  // Output (resized to rows x cols). The kernel is not mirrored; indexes past
  // a border are mirrored by ReflectIndex. Each output element is the sum over
  // kernel rows (outer) and columns (inner) of input x kernel, every product
  // added in extended precision and the running sum kept as an Out.
  // Without a kernel it does nothing and Output keeps its contents. Throws
  // sd::Error, with nothing changed, when rows or cols does not exceed the
  // kernel's half-size (the mirrored index would leave the plane).
  void Filter(const In* const* input, int rows, int cols) {
    if (KernelRows <= 0 || KernelCols <= 0) return;
    const int hr = KernelRows / 2;
    const int hc = KernelCols / 2;
    if (rows <= hr || cols <= hc) {
      throw Error("A plane of " + std::to_string(cols) + " x " + std::to_string(rows) +
                  " pixels is too small for a " + std::to_string(KernelCols) + " x " +
                  std::to_string(KernelRows) + " filter");
    }
    Output.Resize(rows, cols);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) Output.Data[i][j] = CorrelateAt(input, i, j, rows, cols, Kernel.Data, hr, hc);
  }

  // One element of Filter: the correlation at (i, j) with a kernel of
  // (2 hr + 1) x (2 hc + 1). Only the rows ReflectIndex(i + k) of input,
  // |k| <= hr, are read.
  static Out CorrelateAt(const In* const* input, int i, int j, int rows, int cols, const Out* const* kernel, int hr,
                         int hc) {
    Out s = 0;
    for (int k = -hr; k <= hr; ++k) {
      const In* in = input[ReflectIndex(i + k, rows)];
      const Out* weights = kernel[hr + k];
      for (int l = -hc; l <= hc; ++l) {
        s = static_cast<Out>(static_cast<long double>(s) +
                             static_cast<long double>(in[ReflectIndex(j + l, cols)]) * weights[hc + l]);
      }
    }
    return s;
  }

  std::int32_t KernelRows = 0;  // kernel height; 0 while there is no kernel
  std::int32_t KernelCols = 0;  // kernel width; 0 while there is no kernel
  ARRAY2D<Out> Output;          // result of the last Filter, the input's shape
  ARRAY2D<Out> Kernel;          // KernelRows x KernelCols
};

}  // namespace sd
