// Compaction of 8 bytes by a mask, for pshufb (shuffle-table compaction, as
// in Lemire's despacer): rows[m] lists, in order, the
// positions of the set bits of m (then 0x80, which pshufb turns into zero
// bytes), and counts[m] is their number. One table for every kernel that
// packs kept bytes together.
#ifndef KOVA_CODECS_COMPACT_TABLE_H
#define KOVA_CODECS_COMPACT_TABLE_H

#include <stdint.h>

#include "table_linkage.h"

namespace kova {

struct CompactTable {
  uint8_t rows[256][8];
  uint8_t counts[256];
};
extern const CompactTable kCompactTable KOVA_TABLE_LINKAGE;

}  // namespace kova

#endif
