// The fast tests run with freed memory kept in the process, as the programs
// run, and with every block that malloc hands out filled with a pattern: a
// plane or bitmap made unfilled and then left partly unwritten shows that
// pattern instead of a fresh page's zeros, and its bytes differ from the
// straightforward path's.
#include <malloc.h>

#include "core/plane_memory.h"

namespace {

const bool kDirtyMemory = [] {
  sd::plane_memory::KeepFreedMemory();
  mallopt(M_PERTURB, 0x5A);
  return true;
}();

}  // namespace
