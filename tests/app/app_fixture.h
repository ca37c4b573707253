// Prompts that answer in place of a user, and a window built with them.
#pragma once

#include <QCursor>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/prompts.h"

namespace sd::test {

// A colour picture with a bright, warm background and a dark bluish block,
// the kind of patch the detection takes for a shadow.
Bitmap ColourPicture(int width, int height);

// Answers each Execute() with the next queued answer (nullopt = cancel).
class AnsweringDialog : public PictureDialog {
 public:
  std::optional<std::string> Execute() override;
  void Propose(const std::string& folder, const std::string& name) override;
  std::deque<std::optional<std::string>> answers;
  int shown = 0;
  std::string proposedFolder;  // of the last Propose()
  std::string proposedName;
};

// Records every text shown, and whether a wait cursor was still up then.
class RecordingErrorDisplay : public ErrorDisplay {
 public:
  void ShowError(const std::string& text) override;
  std::vector<std::string> shown;
  bool waitCursorWhileShown = false;
};

// A main window whose dialogs and error display are the two above.
struct AnsweredWindow {
  AnsweredWindow();
  // Runs "Load Image" with the dialog answering `path` (nullopt = cancel).
  void Load(std::optional<std::string> path);
  // Runs a save command with the dialog answering `path` if it asks.
  void Save(QAction* command, std::optional<std::string> path);
  // Runs `command` and waits until what it started on the worker thread has
  // ended and been applied.
  void Run(QAction* command);
  // Waits (a minute at most) until no command runs on the worker thread;
  // false when one still runs.
  bool Finish();

  AnsweringDialog* open;
  AnsweringDialog* save;
  AnsweringDialog* mask;
  RecordingErrorDisplay* errors;
  std::unique_ptr<TForm1> form;
};

}  // namespace sd::test
