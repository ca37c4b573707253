// A Cloud-Optimized GeoTIFF written in pieces by the mosaic's workers and
// assembled on the client (see cog_pieces.cpp).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <utility>
#include <vector>

#include "geo/georeference.h"

namespace sd::python {

void RegisterCogPieces(pybind11::module_& m);

// Writes the COG at `path` from [(piece path, description), ...] in the
// order of their rows, with `georeference`; `threads` 0: every core.
void AssemblePieces(const std::string& path, const std::vector<std::pair<std::string, pybind11::bytes>>& pieces,
                    const geo::Georeference& georeference, int threads);

}  // namespace sd::python
