// Percent-encoding of one URL component: the 65 bytes of the safe set stand
// for themselves, every other byte becomes "%" and two upper-case digits.
#ifndef KOVA_CODECS_URL_COMPONENT_H
#define KOVA_CODECS_URL_COMPONENT_H

#include <stddef.h>
#include <stdint.h>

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
int32_t UrlComponentEncodeCountScalar(const uint8_t* p, int32_t length, int32_t = 0);
void UrlComponentEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                                   int32_t = 0);
int32_t UrlComponentDecodeCountScalar(const uint8_t* p, int32_t length, int32_t = 0);
void UrlComponentDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                                   int32_t = 0);

}  // namespace kova

#endif
