// Base64 with the standard alphabet: an encoder that breaks lines with CR LF
// after every full line of the rounded width, and a lenient decoder that
// skips foreign bytes and stops at the first "=".
//
// The scalar passes are the reference; every kernel gives the same bytes
// for every input. A vector kernel works on whole blocks and hands what is
// left to the scalar groups below.
#ifndef KOVA_CODECS_BASE64_H
#define KOVA_CODECS_BASE64_H

#include <stdint.h>

#include "result_length.h"

namespace kova {

inline constexpr char Base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The decode table: each byte's sextet, or kNotBase64. Worked out by the
// compiler from the alphabet, so nothing fills it at run time.
inline constexpr uint8_t kNotBase64 = 0xFF;
struct Base64DecodeTable {
  uint8_t value[256];
};
constexpr Base64DecodeTable BuildBase64DecodeTable() {
  Base64DecodeTable t{};
  for (uint8_t& v : t.value) v = kNotBase64;
  for (int position = 0; position < 64; ++position) {
    t.value[static_cast<uint8_t>(Base64Alphabet[position])] = static_cast<uint8_t>(position);
  }
  return t;
}
// Internal linkage: each file that reads it in a loop has its own copy,
// reached without the global offset table.
constexpr Base64DecodeTable kBase64Decode = BuildBase64DecodeTable();

// The encoder's length is arithmetic on the input's length alone.
constexpr int32_t Base64EncodedLength(int32_t length, int32_t lineWrap) {
  if (length <= 0) return 0;
  const int64_t base = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  const int32_t width = lineWrap & ~3;  // rounded down to whole groups
  const int64_t n = width > 0 ? base + 2 * (base / width) : base;
  return FitResultLength(n);
}
inline int32_t Base64EncodeCount(int32_t length, int32_t lineWrap) {
  return Base64EncodedLength(length, lineWrap);
}

// --- Scalar passes, in the kernel record's shape ------------------------------
int32_t Base64EncodeCountScalar(const uint8_t* p, int32_t length, int32_t lineWrap);
void Base64EncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                             int32_t lineWrap);
int32_t Base64DecodeCountScalar(const uint8_t* p, int32_t length, int32_t = 0);
void Base64DecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t = 0);

// --- Scalar pieces the vector walks finish with ------------------------------
// Groups per line for a lineWrap: INT32_MAX (never reached) without breaks.
int32_t Base64GroupsPerLine(int32_t lineWrap);

// Encodes the `length` bytes at p from a line already holding groupsOnLine
// groups: whole groups, then the padded last one, each line of groupsPerLine
// groups followed by CR LF. Returns the write position after the text.
uint8_t* Base64EncodeGroups(const uint8_t* p, int32_t length, uint8_t* out, int32_t groupsPerLine,
                            int32_t groupsOnLine);

// Fills [out, outEnd) from the Base64 characters at s, skipping foreign
// bytes, reading nothing at or past end (characters that are not there count
// as zero). Returns the read position after the last character taken.
const uint8_t* Base64DecodeGroups(const uint8_t* s, const uint8_t* end, uint8_t* out,
                                  uint8_t* outEnd);

// Base64 characters in [s, end) before the first "=" there; *sawPad tells
// whether there was one.
int64_t Base64CountCharacters(const uint8_t* s, const uint8_t* end, bool* sawPad);

// The decoded length of `count` characters, or kResultTooLong.
int32_t Base64DecodedLength(int64_t count);

}  // namespace kova

#endif
