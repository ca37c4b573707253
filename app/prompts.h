// The two things a command asks of the user: a file name, and to read an
// error. The window talks to them through these interfaces so that tests can
// answer in place of the user.
#pragma once

#include <optional>
#include <string>

namespace sd {

// A modal open or save dialog for picture files.
class PictureDialog {
 public:
  virtual ~PictureDialog() = default;
  // Shows the dialog and returns the full path the user confirmed, or
  // nullopt when the user cancelled. The file need not exist.
  virtual std::optional<std::string> Execute() = 0;
  // The next Execute() opens in `folder` (empty: where it was) with `name`
  // proposed (empty: none).
  virtual void Propose(const std::string& folder, const std::string& name) = 0;
};

// The application's error display.
class ErrorDisplay {
 public:
  virtual ~ErrorDisplay() = default;
  // Shows `text` (already passed through ErrorDisplayText) modally and
  // returns once the user has dismissed it.
  virtual void ShowError(const std::string& text) = 0;
};

}  // namespace sd
