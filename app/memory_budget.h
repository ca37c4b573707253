// How large a picture the window takes on. The window keeps the picture, six
// working panes, the colour planes, the marks and the pixels with data (18
// bytes a pixel), and an analysis needs more than as much again while it
// runs, plus the copies of its inputs (5): 48 bytes a pixel in all. A larger
// picture is refused before any of it is read; the command line, which
// keeps only what one analysis needs, takes it instead.
#pragma once

#include <cstdint>
#include <string>

#include "core/machine.h"

namespace sd {

inline constexpr std::int64_t kWindowBytesPerPixel = 48;

// The most pixels the window loads on a machine with `memoryBytes` of
// physical memory: its half over kWindowBytesPerPixel, the other half left
// to the desktop and other programs. Unknown memory (0) gives the readers'
// own limit.
std::int64_t WindowPixelBudget(std::int64_t memoryBytes);

// The message for a picture beyond the budget: the readers' size message
// (`readerText`, which names the size and the limit) and where to go
// instead.
std::string TooLargeForWindowText(const std::string& readerText);

}  // namespace sd
