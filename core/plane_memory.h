// Where the pixels of planes and bitmaps live, and how a program can keep
// freed blocks for its next pictures.
#pragma once

#include <malloc.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace sd::plane_memory {

// `bytes` (> 0) of memory, zero where `zeroed`; throws std::bad_alloc.
// calloc clears only memory that was used before: fresh pages from the
// kernel are zero already. Blocks take the kernel's ordinary 4 KB pages: on
// a virtual machine whose host takes freed memory back, a fresh 2 MB page
// costs much more a megabyte than 4 KB pages do once the host has taken it,
// and asked for under every large block, they made whole runs slower.
inline void* Allocate(std::size_t bytes, bool zeroed) {
  void* block = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

// Gives back a block of Allocate.
inline void Release(void* block) noexcept { std::free(block); }

// Makes the C library keep freed memory in the process for later blocks,
// instead of giving every big block back to the kernel when it is freed.
// A program that analyses one picture after another calls it once at start:
// the kernel must clear every fresh page before the program sees it, and on
// a virtual machine whose host takes freed memory back, touching fresh
// memory costs several times more (the page clearing can take a large share
// of an analysis). The price: the process keeps the memory of its largest
// picture until it ends. All threads also share one heap, so that what a
// worker frees serves the next block of any thread: with a heap per thread,
// the smoothing's rings and the labelling's tables, freed in some heaps and
// wanted in others, made a large picture touch more fresh memory. The
// analysis allocates seldom, so the shared heap's lock costs nothing.
inline void KeepFreedMemory() {
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  mallopt(M_ARENA_MAX, 1);
}

// Gives the memory kept so far back to the kernel, for a process that must
// stay within a limit (a cluster's worker short of memory).
inline void ReleaseFreedMemory() { malloc_trim(0); }

}  // namespace sd::plane_memory
