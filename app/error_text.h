// The text of the application's error display.
#pragma once

#include <exception>
#include <string>

namespace sd {

// The caption of the main window and of the error display.
inline constexpr const char* kApplicationTitle = "Shadow Detection";

// `text` as the error display shows it: with a full stop appended unless the
// text is empty or its last byte is "." or sorts before it (a space, "!",
// ",", "-", a control character, ...). Bytes are compared unsigned, so text
// ending in a non-ASCII character gets its full stop.
std::string ErrorDisplayText(const std::string& text);

// The user's text of a caught error: the message of an sd::Error or any
// std::exception, "Out of memory" for a failed allocation, and an empty text
// for anything that is not an exception object. Call only inside a catch
// block or with a non-null pointer.
std::string ErrorMessageOf(const std::exception_ptr& error);

}  // namespace sd
