// The detection method a Python caller names.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "core/analysis_options.h"

namespace sd::python {

// "specified" or "robust"; ValueError for any other name.
inline DetectionMethod MethodOf(const std::string& name) {
  const std::optional<DetectionMethod> method = MethodNamed(name);
  if (!method) throw pybind11::value_error("method must be \"specified\" or \"robust\", not \"" + name + "\"");
  return *method;
}

}  // namespace sd::python
