#include "app/memory_budget.h"

#include <unistd.h>

#include <algorithm>

#include "picture/bitmap.h"

namespace sd {

std::int64_t PhysicalMemoryBytes() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<std::int64_t>(pages) * pageSize;
}

std::int64_t WindowPixelBudget(std::int64_t memoryBytes) {
  if (memoryBytes <= 0) return kMaxPixels;
  return std::clamp<std::int64_t>(memoryBytes / 2 / kWindowBytesPerPixel, 1, kMaxPixels);
}

std::string TooLargeForWindowText(const std::string& readerText) {
  return readerText + " for the window; analyse it with the command line shadowdetect";
}

bool IsTooLargeText(const std::string& text) { return text.starts_with("Picture is too large: "); }

}  // namespace sd
