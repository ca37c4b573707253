/*
 * Maps BGR pixels through three 256-byte tables laid end to end, by the vector kernel where the
 * processor has it, else by a plain loop.
 */
#include "compensate/channel_tables.h"

#include "compensate/channel_tables_kernel.h"

namespace sd {

void MapThroughChannelTables(const std::uint8_t* in, int count, const std::uint8_t* table, std::uint8_t* out) {
  // Static, so the processor is asked only on the first call.
  static const bool vector = HaveChannelTablesKernel();
  if (vector) {
    MapThroughChannelTablesVector(in, count, table, out);
    return;
  }
  for (int i = 0; i < count; ++i) {
    out[3 * i] = table[in[3 * i]];
    out[3 * i + 1] = table[256 + in[3 * i + 1]];
    out[3 * i + 2] = table[512 + in[3 * i + 2]];
  }
}

}  // namespace sd
