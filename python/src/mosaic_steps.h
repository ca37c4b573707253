// The submodule mosaic_steps of the extension: the stripe steps that
// shadowdetect.mosaic spreads over a Dask cluster.
#pragma once

#include <pybind11/pybind11.h>

namespace sd::python {

void RegisterMosaicSteps(pybind11::module_& m);

}  // namespace sd::python
