// Sizes of memory and files as people write and read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sd {

// A size as a person writes it: a whole or decimal number with an optional
// K, M, G or T (powers of 1024; also KB, MB, ... or KiB, MiB, ...), bytes
// without. nullopt for anything else, zero or negative.
std::optional<std::int64_t> ParseMemorySize(std::string_view text);

// "1.5 GB" (powers of 1024, one decimal, up to EB), for messages. A double:
// what the largest rasters need (2^31 - 1 pixels a side, several bytes
// each) passes what an int64 holds.
std::string FormatBytes(double bytes);

// A time as the front ends show it: "2 min 5 s", "40 s", "1 h 3 min".
std::string DurationText(double seconds);

}  // namespace sd
