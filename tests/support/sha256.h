// SHA-256 digests of result planes, for tests that pin a result to the
// bytes it had when it was checked by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/bitmap.h"
#include "core/plane.h"

namespace sd::test {

// The digest of `size` bytes, as 64 lower-case hex digits.
std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size);

// The digest of a plane's elements, row 0 first.
std::string Sha256Of(const BytePlane& plane);
// The digest of a picture's pixel bytes (its palette left out), row 0 first.
std::string Sha256Of(const Bitmap& picture);

}  // namespace sd::test
