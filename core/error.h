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

// A picture too small (or empty) for the analysis: the pixels handed over
// are at fault, not a file, which a front end may want to tell apart (the
// Python module raises ValueError for it, OSError for a file's error).
class PictureSizeError : public Error {
 public:
  using Error::Error;
};

// A picture larger than the limit a reader was given: a front end with
// another way to analyse it (the command line's stripes) takes that instead.
class TooLargeError : public Error {
 public:
  using Error::Error;
};

}  // namespace sd
