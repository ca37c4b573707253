// How long work reports how far it has come.
#pragma once

#include <functional>
#include <string>

namespace sd {

// Called as the work goes: the name of the pass at hand and the share of it
// done (0..1). It may throw (sd::Error "Interrupted") to stop the work.
using Progress = std::function<void(const std::string& pass, double done)>;

}  // namespace sd
