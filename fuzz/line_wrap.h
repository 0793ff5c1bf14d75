// How the Base64 fuzzers read lineWrap from their input's first four bytes.
#ifndef KOVA_FUZZ_LINE_WRAP_H
#define KOVA_FUZZ_LINE_WRAP_H

#include <stdint.h>

namespace kovafuzz {

// Little-endian. Nearly every raw value is wider than any fuzz input, so a
// top byte of 0x01 to 0x7E folds the value onto -8 to 151, where lines do
// break: odd widths, 0 to 3, small negatives. A top byte of 0x00, 0x7F or
// 0x80 and up keeps the raw value: widths up to 2^24, widths near 2^31,
// every negative.
inline int32_t LineWrapFrom(const uint8_t* bytes) {
  const uint32_t raw = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                       uint32_t{bytes[3]} << 24;
  const uint8_t top = bytes[3];
  if (top == 0x00 || top >= 0x7F) return static_cast<int32_t>(raw);
  return static_cast<int32_t>(raw % 160) - 8;
}

}  // namespace kovafuzz

#endif
