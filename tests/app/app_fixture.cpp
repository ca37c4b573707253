/*
 * Drives the application's main form without a user: dialogs answer from queues filled beforehand,
 * and errors are recorded instead of shown. Load and Save queue an answer and trigger the command
 * without waiting for its work; Run waits through Finish.
 */
#include "tests/app/app_fixture.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QTest>
#include <utility>

namespace sd::test {

Bitmap ColourPicture(int width, int height) {
  Bitmap picture(width, height, PixelFormat::Bgr24);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // In a 40 x 40 picture the dark block covers x 10 to 19 and y 10 to 29.
      const bool dark = x >= width / 4 && x < width / 2 && y >= height / 4 && y < 3 * height / 4;
      std::uint8_t* pixel = picture.Row(y) + 3 * x;
      pixel[0] = dark ? 70 : static_cast<std::uint8_t>(120 + x % 7);
      pixel[1] = dark ? 40 : static_cast<std::uint8_t>(170 + y % 5);
      pixel[2] = dark ? 30 : 210;
    }
  }
  return picture;
}

std::optional<std::string> AnsweringDialog::Execute() {
  ++shown;
  // An empty queue gives the same answer as a queued nullopt, so an unexpected dialog doesn't
  // block.
  if (answers.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

void AnsweringDialog::Propose(const std::string& folder, const std::string& name) {
  proposedFolder = folder;
  proposedName = name;
}

void RecordingErrorDisplay::ShowError(const std::string& text) {
  shown.push_back(text);
  // The flag is never reset here: one error shown under an override cursor keeps it set.
  if (QGuiApplication::overrideCursor() != nullptr) waitCursorWhileShown = true;
}

AnsweredWindow::AnsweredWindow() {
  auto openDialog = std::make_unique<AnsweringDialog>();
  auto saveDialog = std::make_unique<AnsweringDialog>();
  auto maskDialog = std::make_unique<AnsweringDialog>();
  auto errorDisplay = std::make_unique<RecordingErrorDisplay>();
  // The plain pointers must be taken before the moves below, which leave the local unique_ptrs
  // empty.
  open = openDialog.get();
  save = saveDialog.get();
  mask = maskDialog.get();
  errors = errorDisplay.get();
  form = std::make_unique<TForm1>(std::move(openDialog), std::move(saveDialog), std::move(errorDisplay), nullptr,
                                  std::move(maskDialog));
}

void AnsweredWindow::Run(QAction* command) {
  command->trigger();
  Finish();
}

bool AnsweredWindow::Finish() {
  const QDeadlineTimer deadline(60000);
  while (form->Busy() && !deadline.hasExpired()) QTest::qWait(2);
  return !form->Busy();
}

void AnsweredWindow::Load(std::optional<std::string> path) {
  open->answers.push_back(std::move(path));
  form->LoadImage1->trigger();
  open->answers.clear();  // an answer the command never asked for is not kept for the next
}

void AnsweredWindow::Save(QAction* command, std::optional<std::string> path) {
  // The shadow mask command has its own dialog; an answer queued in the other one would not reach
  // it.
  AnsweringDialog* dialog = command == form->SaveShadowMask1 ? mask : save;
  dialog->answers.push_back(std::move(path));
  command->trigger();
  dialog->answers.clear();
}

}  // namespace sd::test
