// A wait cursor for the lifetime of the object, so that a command that throws
// still gives the normal cursor back before its error is shown.
#pragma once

#include <QGuiApplication>

namespace sd {

class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace sd
