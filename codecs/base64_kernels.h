// The Base64 passes by instruction set. The scalar passes are the reference;
// every kernel gives the same bytes for every input. A kernel works on whole
// blocks and hands what is left to the scalar groups below, so each of its
// passes has the scalar pass's signature and effect and can stand in for it.
//
// The decode writing passes read the decode table for their leftovers:
// BuildBase64DecodeTable must have run (the counting pass runs it).
#ifndef KOVA_CODECS_BASE64_KERNELS_H
#define KOVA_CODECS_BASE64_KERNELS_H

#include <stdint.h>

namespace kova {

using Base64EncodeWriteFn = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                                     int32_t lineWrap);
using Base64DecodeCountFn = int32_t (*)(const uint8_t* p, int32_t length);
using Base64DecodeWriteFn = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// The three passes that differ by instruction set, as one constant record.
struct Base64Kernel {
  Base64EncodeWriteFn encodeWrite;
  Base64DecodeCountFn decodeCount;
  Base64DecodeWriteFn decodeWrite;
};

// How far a decoding kernel moves past a block of `block` bytes whose
// characters are the set bits of `valid`: the whole block when its
// characters make whole groups of four, else to the first character past
// the last whole group, which the next block reads again.
inline int32_t Base64NextBlock(uint32_t valid, int32_t characters, int32_t block) {
  int32_t rest = characters % 4;
  if (rest == 0) return block;
  int32_t position = 0;
  for (; rest > 0; --rest) {
    position = 31 - __builtin_clz(valid);
    valid ^= 1u << position;
  }
  return position;
}

// --- Scalar passes ----------------------------------------------------------
void Base64EncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                             int32_t lineWrap);
int32_t Base64DecodeCountScalar(const uint8_t* p, int32_t length);
void Base64DecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// --- Kernels: the walks of base64_simd.h, entered from kernels_<set>.cpp -----
void Base64EncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                            int32_t lineWrap);
int32_t Base64DecodeCountSsse3(const uint8_t* p, int32_t length);
void Base64DecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

void Base64EncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                           int32_t lineWrap);
int32_t Base64DecodeCountAvx2(const uint8_t* p, int32_t length);
void Base64DecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

void Base64EncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                             int32_t lineWrap);
int32_t Base64DecodeCountAvx512(const uint8_t* p, int32_t length);
void Base64DecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// --- Scalar pieces the kernels finish with ----------------------------------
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
