// A Cloud-Optimized GeoTIFF written in pieces by the mosaic's workers and
// assembled on the client (see cog_pieces.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace sd::python {

void RegisterCogPieces(pybind11::module_& m);

}  // namespace sd::python
