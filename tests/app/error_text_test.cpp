/*
 * Checks the two steps between a caught exception and the sentence the user reads: taking the
 * message out of the exception, and ending that message with a full stop where its last byte calls
 * for one.
 */
#include "app/error_text.h"

#include <gtest/gtest.h>

#include <new>

#include "core/error.h"

namespace sd {
namespace {

TEST(ErrorDisplayText, AppendsAFullStopUnlessTheLastByteIsAFullStopOrSortsBeforeIt) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"Cannot open file /tmp/a.jpg", "Cannot open file /tmp/a.jpg."},
      {"JPEG error #42", "JPEG error #42."},
      {"Bitmap image is not valid.", "Bitmap image is not valid."},
      {"Really!", "Really!"},      // '!' sorts before '.'
      {"trailing space ", "trailing space "},
      {"dash-", "dash-"},          // '-' is just before '.'
      {"slash/", "slash/."},       // '/' is just after '.'
      {"line\n", "line\n"},
      {"x", "x."},
      {"caf\xc3\xa9", "caf\xc3\xa9."},  // a UTF-8 letter is above '.', not below
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorDisplayText(c.text), c.shown) << '"' << c.text << '"';
}

TEST(ErrorMessageOf, GivesTheUsersTextForEveryKindOfError) {
  // Rethrows any value by its own type and asks for the message inside the handler, where
  // std::current_exception() is not null.
  auto messageOf = [](auto thrown) {
    try {
      throw thrown;
    } catch (...) {
      return ErrorMessageOf(std::current_exception());
    }
  };
  EXPECT_EQ(messageOf(Error("Cannot open file x")), "Cannot open file x");
  EXPECT_EQ(messageOf(std::bad_alloc()), "Out of memory");
  // An int carries no text, so the message is empty.
  EXPECT_EQ(messageOf(42), "");
}

}  // namespace
}  // namespace sd
