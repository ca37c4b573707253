// How a Python caller has a raster read through GDAL: its colour bands, the
// map of wider samples and the near infrared, as shadowdetect --bands,
// --scale and --nir-band ask for them.
#pragma once

#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "geo/geo_picture.h"

namespace sd::python {

using Bands = std::optional<std::array<int, 3>>;       // red, green, blue (1-based); none: the default
using Scale = std::optional<std::pair<double, double>>;  // low, high; none: the automatic range
using NirBand = std::optional<int>;                      // none: not read; 0: the band GDAL calls so

// ValueError for bands, a scale or a near-infrared band out of range.
inline geo::RasterOptions RasterOptionsOf(const Bands& bands, const Scale& scale, const NirBand& nir) {
  if (bands && std::ranges::any_of(*bands, [](int band) { return band < 1; }))
    throw pybind11::value_error("bands must be three band numbers (red, green, blue; 1 is the first band)");
  if (scale && !(std::isfinite(scale->first) && std::isfinite(scale->second) && scale->first < scale->second))
    throw pybind11::value_error("scale must be (low, high) with low below high");
  if (nir && *nir < 0) throw pybind11::value_error("nir_band must be a band number (1 is the first band)");
  geo::RasterOptions options;
  options.bands = bands;
  if (scale) options.scale = geo::SampleRange{scale->first, scale->second};
  options.nearInfrared = nir.has_value();
  if (nir && *nir > 0) options.nirBand = *nir;
  return options;
}

}  // namespace sd::python
