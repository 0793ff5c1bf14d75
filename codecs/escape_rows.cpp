#include "escape_rows.h"

namespace kova {
namespace {

constexpr EscapePairRows BuildEscapePairRows() {
  EscapePairRows t{};
  for (int m = 0; m < 256; ++m) {
    for (int k = 0; k < 16; ++k) {
      t.rows[m][k] = kEscapeShuffles.shuffle[m & 15][k];
      t.rows[m][16 + k] = kEscapeShuffles.shuffle[m >> 4][k];
    }
    t.rows[m][kEscapeLengthAt] = kEscapeShuffles.length[m & 15];
    t.rows[m][16 + kEscapeLengthAt] =
        static_cast<uint8_t>(kEscapeShuffles.length[m & 15] + kEscapeShuffles.length[m >> 4]);
  }
  return t;
}

}  // namespace

const EscapePairRows kEscapePairRows = BuildEscapePairRows();

}  // namespace kova
