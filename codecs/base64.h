// Base64 with the standard alphabet: an encoder that breaks lines with CR LF
// after every full line of the rounded width, and a lenient decoder that
// skips foreign bytes and stops at the first "=".
#ifndef KOVA_CODECS_BASE64_H
#define KOVA_CODECS_BASE64_H

#include <stdint.h>

#include "result_length.h"

namespace kova {

inline constexpr char Base64Alphabet[65] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Fills the process-wide decode table once; later calls return at once.
void BuildBase64DecodeTable();
// Entry of the decode table for one byte (0xFF: not a Base64 character).
// Only valid once BuildBase64DecodeTable has run in this thread.
uint8_t Base64DecodeValue(uint8_t byte);

int32_t Base64EncodeCount(int32_t length, int32_t lineWrap);
void Base64EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t lineWrap);

int32_t Base64DecodeCount(const uint8_t* p, int32_t length);
void Base64DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

}  // namespace kova

#endif
