// What every fuzz target shares: the size cap of the pictures it reads and
// the check whose failure is a finding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace sd::fuzz {

// Small enough that a header claiming a huge picture stays within the
// fuzzer's memory limit, large enough for any interesting layout.
inline constexpr std::int64_t kMaxPixels = std::int64_t{1} << 22;

// Aborts, which the fuzzer reports with the input, when `holds` is false:
// two ways of reading the same bytes that disagree are a fault.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Require(first == second) for two error texts (empty: no error), which
// are shown when they differ.
inline void RequireSameError(const std::string& first, const std::string& second, const char* what) {
  if (first != second) std::fprintf(stderr, "\"%s\"\nand \"%s\"\n", first.c_str(), second.c_str());
  Require(first == second, what);
}

// Require that both readings failed or neither did; the texts may differ.
inline void RequireBothFail(const std::string& first, const std::string& second, const char* what) {
  if (first.empty() != second.empty()) RequireSameError(first, second, what);
}

}  // namespace sd::fuzz
