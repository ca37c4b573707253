#include "app/error_text.h"

#include <new>
#include <stdexcept>

namespace sd {

std::string ErrorDisplayText(const std::string& text) {
  if (text.empty() || static_cast<unsigned char>(text.back()) <= static_cast<unsigned char>('.')) {
    return text;
  }
  return text + ".";
}

std::string ErrorMessageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::bad_alloc&) {
    // what() of a failed allocation is a type name, not a sentence.
    return "Out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string();
  }
}

}  // namespace sd
