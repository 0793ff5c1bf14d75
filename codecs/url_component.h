// Percent-encoding of one URL component: the 65 bytes of the safe set stand
// for themselves, every other byte becomes "%" and two upper-case digits.
#ifndef KOVA_CODECS_URL_COMPONENT_H
#define KOVA_CODECS_URL_COMPONENT_H

#include <stddef.h>
#include <stdint.h>

#include "nibble_classes.h"
#include "result_length.h"
#include "sinks.h"

namespace kova {

// The rule: the ASCII letters and digits, "-", "." and "_" stand for
// themselves.
constexpr bool IsUrlSafe(uint8_t b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_';
}

// The rule as a table, 1 for a member: worked out by the compiler, with
// internal linkage, so that each file that reads it in a loop has its own
// copy, reached without the global offset table.
struct UrlSafeTable {
  uint8_t entry[256];
};
constexpr UrlSafeTable BuildUrlSafeTable() {
  UrlSafeTable t{};
  for (int b = 0; b < 256; ++b) t.entry[b] = IsUrlSafe(static_cast<uint8_t>(b)) ? 1 : 0;
  return t;
}
constexpr UrlSafeTable kUrlSafe = BuildUrlSafeTable();

// The rule as the vector walks test it, held to it.
// Membership in the safe set by the two nibbles of a byte: a member's high
// nibble picks a row bit, its low nibble must have that bit too. Rows 4 and
// 6 (the letters A to O and a to o) share one bit; high nibbles 8 to F pick
// none, so no byte from 0x80 up is a member.
struct NibbleRows {
  alignas(16) uint8_t low[16];
  alignas(16) uint8_t high[16];
};
constexpr NibbleRows BuildUrlSafeRows() {
  NibbleRows rows{};
  for (int n = 0; n < 16; ++n) {
    uint8_t bits = 0;
    if (n == 0xD || n == 0xE) bits |= 1;  // "-" "."
    if (n <= 9) bits |= 2;                // "0" to "9"
    if (n >= 1) bits |= 4;                // "A" to "O", "a" to "o"
    if (n <= 0xA || n == 0xF) bits |= 8;  // "P" to "Z", "_"
    if (n <= 0xA) bits |= 16;             // "p" to "z"
    rows.low[n] = bits;
  }
  rows.high[2] = 1;
  rows.high[3] = 2;
  rows.high[4] = 4;
  rows.high[5] = 8;
  rows.high[6] = 4;
  rows.high[7] = 16;
  return rows;
}
constexpr NibbleRows kUrlSafeRows = BuildUrlSafeRows();

// The rows against the rule, over all 256 bytes: a byte's two rows share a
// bit exactly when IsUrlSafe holds.
constexpr bool UrlRowsMatchRule() {
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t x = static_cast<uint8_t>(b);
    if ((NibbleClasses(kUrlSafeRows.low, kUrlSafeRows.high, x) != 0) != IsUrlSafe(x)) return false;
  }
  return true;
}
static_assert(UrlRowsMatchRule(), "the nibble rows give IsUrlSafe");

// The byte the escape at percent gives where both digit places lie in the
// input: a place that is not a hexadecimal digit counts as 0.
inline uint8_t UrlEscapeValue(const uint8_t* percent) {
  return static_cast<uint8_t>(HexDigitValue(percent[1]) << 4 | HexDigitValue(percent[2]));
}

// The escape at percent, a "%" before end: the byte its two digits give,
// in *value, and where the text after it starts. A place that is not a
// hexadecimal digit counts as 0, and so does one the end cuts off, which
// is never read.
inline const uint8_t* DecodeUrlEscape(const uint8_t* percent, const uint8_t* end, uint8_t* value) {
  const ptrdiff_t after = end - percent - 1;  // bytes after the "%"
  const uint8_t high = after >= 1 ? HexDigitValue(percent[1]) : 0;
  const uint8_t low = after >= 2 ? HexDigitValue(percent[2]) : 0;
  *value = static_cast<uint8_t>((high << 4) | low);
  return after >= 2 ? percent + 3 : end;
}

// The scalar passes, the reference for every kernel, in the kernel record's
// shape (no option).
CountPassFn UrlComponentEncodeCountScalar, UrlComponentDecodeCountScalar;
WritePassFn UrlComponentEncodeWriteScalar, UrlComponentDecodeWriteScalar;

}  // namespace kova

#endif
