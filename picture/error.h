// The one error type of the library. Its message is the text the user reads,
// exactly as the window's error display or the command line shows it.
#pragma once

#include <stdexcept>
#include <string>

namespace sd {

class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace sd
