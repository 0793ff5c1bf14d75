// One walk, two sinks: a codec writes its walk once as a template over the
// sink, and runs it with CountSink to size the result and with WriteSink to
// fill it. Both passes then take the same decision at every position by
// construction.
#ifndef KOVA_CODECS_SINKS_H
#define KOVA_CODECS_SINKS_H

#include <stdint.h>
#include <string.h>

#include "result_length.h"

namespace kova {

// The digits of an escape, upper-case; 16 bytes, so that a vector walk
// looks them up by Shuffle as they stand.
alignas(16) inline constexpr uint8_t kUpperHexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// A lead byte and one value as two upper-case hexadecimal digits.
inline void WriteEscape(uint8_t* q, uint8_t lead, uint8_t value) {
  q[0] = lead;
  q[1] = kUpperHexDigits[value >> 4];
  q[2] = kUpperHexDigits[value & 0x0F];
}

struct CountSink {
  int64_t n = 0;
  void Byte(uint8_t) { ++n; }
  void Bytes(const uint8_t*, int32_t k) { n += k; }
  void Escape(uint8_t, uint8_t) { n += 3; }  // a lead byte and one value as two hex digits
};

struct WriteSink {
  uint8_t* q;
  void Byte(uint8_t b) { *q++ = b; }
  void Bytes(const uint8_t* s, int32_t k) {
    memcpy(q, s, static_cast<size_t>(k));
    q += k;
  }
  void Escape(uint8_t lead, uint8_t value) {
    WriteEscape(q, lead, value);
    q += 3;
  }
};

// The result length of a walk over the counting sink: walk(sink) runs it.
template <class Walk>
int32_t CountOf(Walk walk) {
  CountSink sink;
  walk(sink);
  return FitResultLength(sink.n);
}

// A walk over the writing sink from q on: walk(sink) runs it.
template <class Walk>
void WriteOf(uint8_t* q, Walk walk) {
  WriteSink sink{q};
  walk(sink);
}

// Value of one hexadecimal digit place; any other byte counts as 0.
inline constexpr uint8_t HexDigitValue(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

}  // namespace kova

#endif
