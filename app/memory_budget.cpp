/*
 * Turns the machine's memory into a pixel limit and words the refusal of a larger picture.
 */
#include "app/memory_budget.h"

#include <algorithm>

#include "core/bitmap.h"

namespace sd {

std::int64_t WindowPixelBudget(std::int64_t memoryBytes) {
  if (memoryBytes <= 0) return kMaxPixels;
  // Below 96 bytes the divisions give 0, which the clamp lifts to 1.
  return std::clamp<std::int64_t>(memoryBytes / 2 / kWindowBytesPerPixel, 1, kMaxPixels);
}

std::string TooLargeForWindowText(const std::string& readerText) {
  return readerText + " for the window; analyse it with the command line shadowdetect";
}

}  // namespace sd
