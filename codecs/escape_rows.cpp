#include "escape_rows.h"

namespace kova {
namespace {

constexpr EscapePairRows BuildEscapePairRows() {
  EscapePairRows t{};
  for (int m = 0; m < 256; ++m) {
    const uint8_t* const low = kEscapeShuffles.shuffle[m & 15];
    const uint8_t* const high = kEscapeShuffles.shuffle[m >> 4];
    for (int k = 0; k < 16; ++k) {
      t.rows[m][k] = low[k];
      t.rows[m][16 + k] = high[k];
    }
    t.rows[m][16 + kEscapeLengthAt] =
        static_cast<uint8_t>(low[kEscapeLengthAt] + high[kEscapeLengthAt]);
  }
  return t;
}

}  // namespace

const EscapePairRows kEscapePairRows = BuildEscapePairRows();

}  // namespace kova
