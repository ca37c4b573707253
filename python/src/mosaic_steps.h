// The plan of the analysis for shadowdetect.mosaic (see mosaic_steps.cpp).
#pragma once

#include <pybind11/pybind11.h>

namespace sd::python {

void RegisterMosaicSteps(pybind11::module_& m);

}  // namespace sd::python
