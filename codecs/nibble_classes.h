// The scalar model of a vector class table: what the layers' Shuffle gives
// for one byte (kernels/simd_ssse3.h states the rule), so that a codec can
// hold each of its 16-byte class tables to its scalar predicate by a
// static_assert over all 256 bytes, beside the predicate itself.
#ifndef KOVA_CODECS_NIBBLE_CLASSES_H
#define KOVA_CODECS_NIBBLE_CLASSES_H

#include <stdint.h>

namespace kova {

// Shuffle's rule on one byte: nothing for an index from 0x80 up, else the
// entry of its low nibble.
constexpr uint8_t ShuffleLookUp(const uint8_t (&table)[16], uint8_t index) {
  return index >= 0x80 ? 0 : table[index & 15];
}

// The class bits of byte b by two tables, one looked up by its low nibble
// and one by its high nibble, as the walks AND them.
constexpr uint8_t NibbleClasses(const uint8_t (&low)[16], const uint8_t (&high)[16], uint8_t b) {
  return static_cast<uint8_t>(low[b & 15] & high[b >> 4]);
}

}  // namespace kova

#endif
