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

#include "nibble_classes.h"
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
constexpr Base64DecodeTable MakeBase64DecodeTable() {
  Base64DecodeTable t{};
  for (uint8_t& v : t.value) v = kNotBase64;
  for (int position = 0; position < 64; ++position) {
    t.value[static_cast<uint8_t>(Base64Alphabet[position])] = static_cast<uint8_t>(position);
  }
  return t;
}
// Internal linkage: each file that reads it in a loop has its own copy,
// reached without the global offset table.
constexpr Base64DecodeTable kBase64Decode = MakeBase64DecodeTable();

// The alphabet as the vector walks classify and map it, in 16-byte tables
// that Shuffle looks up (Mula and Lemire, "Faster Base64 Encoding and
// Decoding Using AVX2 Instructions", 2018), held to the alphabet below.
struct Base64ClassTables {
  // A byte is a character when its low nibble's row shares a bit with its
  // high nibble's column; columns 4 and 6, and 5 and 7, hold the same rows.
  // A byte from 0x80 on finds a zero row, as Shuffle gives for a set top
  // bit, so the low nibble needs no mask. In countRows "=" alone also has
  // bit 0x80, which the counting pass finds it by.
  alignas(16) uint8_t rows[16];
  alignas(16) uint8_t countRows[16];
  alignas(16) uint8_t columns[16];
  // One distance per column from character to sextet, but "+" and "/" share
  // one: "/" takes index 1.
  alignas(16) uint8_t decodeShift[16];
  // From a sextet's run of the alphabet (Base64Run) to the distance to its
  // character.
  alignas(16) uint8_t encodeShift[16];
};

// The run index the encoder computes for a sextet: saturating minus 51,
// plus one above 25 (0-25 index 0, 26-51 index 1, 52-63 indexes 2-13).
constexpr int32_t Base64Run(int32_t sextet) {
  return (sextet > 51 ? sextet - 51 : 0) + (sextet > 25);
}

constexpr Base64ClassTables BuildBase64ClassTables() {
  Base64ClassTables t{};
  constexpr uint8_t rows[16] = {0x0A, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E,
                                0x0E, 0x0E, 0x0C, 0x05, 0x04, 0x04, 0x04, 0x05};
  constexpr uint8_t columns[16] = {0, 0, 0x01, 0x82, 0x04, 0x08, 0x04, 0x08};
  constexpr int8_t decodeShift[16] = {0, 16, 19, 4, -65, -65, -71, -71};
  for (int32_t i = 0; i < 16; ++i) {
    t.rows[i] = rows[i];
    t.countRows[i] = i == ('=' & 0x0F) ? (rows[i] | 0x80) : rows[i];
    t.columns[i] = columns[i];
    t.decodeShift[i] = static_cast<uint8_t>(decodeShift[i]);
  }
  // Each run's distance from the alphabet itself: the first sextet of the
  // run gives it.
  for (int32_t sextet = 63; sextet >= 0; --sextet) {
    t.encodeShift[Base64Run(sextet)] = static_cast<uint8_t>(Base64Alphabet[sextet] - sextet);
  }
  return t;
}
constexpr Base64ClassTables kBase64Classes = BuildBase64ClassTables();

// Over all 256 bytes: a byte is a character by the rows and columns
// exactly when the decode table gives it a sextet (and "=" too by
// countRows), and its column's shift gives that sextet; every sextet's
// character is its run's distance away.
constexpr bool Base64ClassesMatchAlphabet() {
  const Base64ClassTables& t = kBase64Classes;
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t x = static_cast<uint8_t>(b);
    const uint8_t high = static_cast<uint8_t>(x >> 4);
    const bool character = kBase64Decode.value[x] != kNotBase64;
    const bool valid = (ShuffleLookUp(t.rows, x) & ShuffleLookUp(t.columns, high)) != 0;
    const bool counted = (ShuffleLookUp(t.countRows, x) & ShuffleLookUp(t.columns, high)) != 0;
    if (valid != character || counted != (character || x == '=')) return false;
    const uint8_t column = static_cast<uint8_t>(high - (x == '/'));
    if (character &&
        static_cast<uint8_t>(x + ShuffleLookUp(t.decodeShift, column)) != kBase64Decode.value[x]) {
      return false;
    }
  }
  for (int32_t sextet = 0; sextet < 64; ++sextet) {
    if (static_cast<uint8_t>(sextet + t.encodeShift[Base64Run(sextet)]) !=
        static_cast<uint8_t>(Base64Alphabet[sextet])) {
      return false;
    }
  }
  return true;
}
static_assert(Base64ClassesMatchAlphabet(), "the class tables give the alphabet");

// The encoder's length is arithmetic on the input's length alone.
constexpr int32_t Base64EncodeCount(int32_t length, int32_t lineWrap) {
  if (length <= 0) return 0;
  const int64_t base = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  const int32_t width = lineWrap & ~3;  // rounded down to whole groups
  const int64_t n = width > 0 ? base + 2 * (base / width) : base;
  return FitResultLength(n);
}

// The scalar passes, the reference for every kernel; the encoder's take the
// line width as their option, the decoder's none.
CountPassFn Base64EncodeCountScalar, Base64DecodeCountScalar;
WritePassFn Base64EncodeWriteScalar, Base64DecodeWriteScalar;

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
