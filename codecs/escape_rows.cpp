#include "escape_rows.h"

namespace kova {
namespace {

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
