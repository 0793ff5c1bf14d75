// The shuffle rows that expand bytes into "lead, high digit, low digit"
// escapes, for the vector kernels of both escape codecs: plain tables, so
// that files without an instruction set's flags can build them too.
#ifndef KOVA_CODECS_ESCAPE_ROWS_H
#define KOVA_CODECS_ESCAPE_ROWS_H

#include <stdint.h>

#include "table_linkage.h"

namespace kova {

// Expansion of a group of 4 bytes, laid out as b0..b3, high digits h0..h3,
// low digits l0..l3 and the lead: shuffle[m] writes b_j for a clear bit j
// of m and lead, h_j, l_j for a set one; length[m] is 4 + 2 * popcount(m).
struct EscapeShuffles {
  alignas(16) uint8_t shuffle[16][16];
  uint8_t length[16];
};
constexpr EscapeShuffles BuildEscapeShuffles() {
  EscapeShuffles t{};
  for (int m = 0; m < 16; ++m) {
    int k = 0;
    for (int j = 0; j < 4; ++j) {
      if (m & (1 << j)) {
        t.shuffle[m][k++] = 12;
        t.shuffle[m][k++] = static_cast<uint8_t>(4 + j);
        t.shuffle[m][k++] = static_cast<uint8_t>(8 + j);
      } else {
        t.shuffle[m][k++] = static_cast<uint8_t>(j);
      }
    }
    t.length[m] = static_cast<uint8_t>(k);
    while (k < 16) t.shuffle[m][k++] = 0x80;
  }
  return t;
}
constexpr EscapeShuffles kEscapeShuffles = BuildEscapeShuffles();

// The rows of two groups at once, for the 8 escape bits m of 8 bytes:
// rows[m] holds the row of m's low 4 bits, then that of its high 4. The
// byte kEscapeLengthAt of each, which no group's text reaches, holds the
// length of the text up to that group's end, so the second group's text
// begins at the first's length byte and both end at the second's: the rows
// and their lengths are one address.
constexpr int32_t kEscapeLengthAt = 15;
struct EscapePairRows {
  alignas(32) uint8_t rows[256][32];
};
extern const EscapePairRows kEscapePairRows KOVA_TABLE_LINKAGE;

}  // namespace kova

#endif
