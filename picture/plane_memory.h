// Where the pixels of planes and bitmaps live. Big blocks are asked to use
// 2 MB pages, and a program can keep freed blocks for its next pictures.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace sd::plane_memory {

inline constexpr std::size_t kPage = 4096;
inline constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for 2 MB pages under the whole 4 KB pages of a block: touching a
// 12-megapixel float plane then costs 24 page faults instead of 12,000.
// Only advice: without huge pages the block works the same.
inline void AdviseHugePages(void* block, std::size_t bytes) {
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + kPage - 1) / kPage * kPage;
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) / kPage * kPage;
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// `bytes` (> 0) of memory, zero where `zeroed`; throws std::bad_alloc.
// calloc clears only memory that was used before: fresh pages from the
// kernel are zero already.
inline void* Allocate(std::size_t bytes, bool zeroed) {
  void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  if (bytes >= 2 * kHugePage) AdviseHugePages(block, bytes);
  return block;
}

// Gives back a block of Allocate.
inline void Release(void* block) noexcept { std::free(block); }

// Makes the C library keep freed memory in the process for later blocks,
// instead of giving every big block back to the kernel when it is freed.
// A program that analyses one picture after another calls it once at start:
// the kernel must clear every fresh page before the program sees it, and on
// a virtual machine whose host takes freed memory back, touching fresh
// memory costs several times more (on the development machine the page
// clearing took from 5 % up to half of the analysis of a 12-megapixel
// picture). The price: the process keeps the memory of its largest picture
// until it ends.
inline void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// Gives the memory kept so far back to the kernel, for a process that must
// stay within a limit (a cluster's worker short of memory).
inline void ReleaseFreedMemory() { malloc_trim(0); }

}  // namespace sd::plane_memory
