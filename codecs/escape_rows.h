// The shuffle rows that expand bytes into "lead, high digit, low digit"
// escapes, for the vector kernels of both escape codecs: plain tables, so
// that files without an instruction set's flags can build them too.
#ifndef KOVA_CODECS_ESCAPE_ROWS_H
#define KOVA_CODECS_ESCAPE_ROWS_H

#include <stdint.h>

#include "table_linkage.h"

namespace kova {

// The rows of two groups at once, for the 8 escape bits m of 8 bytes, each
// group of 4 laid out as b0..b3, high digits h0..h3, low digits l0..l3 and
// the lead: rows[m] holds the row of m's low 4 bits, then that of its high
// 4, each writing b_j for a clear bit j and lead, h_j, l_j for a set one. The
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
