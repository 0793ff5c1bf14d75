/*
 * Fills the mask table by constant initialization, so it is ready before any dynamic initializer
 * runs.
 */
#include "compact_table.h"

namespace kova {
namespace {

constexpr CompactTable MakeCompactTable() {
  CompactTable table{};
  for (int mask = 0; mask < 256; ++mask) {
    int used = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // Mask 0x05 gives 0, 2, six times 0x80, and count 2.
      if (mask & (1 << bit)) table.rows[mask][used++] = static_cast<uint8_t>(bit);
    }
    table.counts[mask] = static_cast<uint8_t>(used);
    while (used < 8) table.rows[mask][used++] = 0x80;
  }
  return table;
}

}  // namespace

alignas(64) const CompactTable kCompactTable = MakeCompactTable();

}  // namespace kova
