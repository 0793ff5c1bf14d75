// The scalar Base64 passes, the reference for every kernel, and the scalar
// pieces the vector walks finish with.
#include "base64.h"

#include <string.h>

namespace kova {

namespace {

inline uint8_t DecodeValue(uint8_t byte) { return kBase64Decode.value[byte]; }

// Line width in characters: lineWrap rounded down to a multiple of 4; zero
// or less means no line breaks.
inline int32_t LineWidth(int32_t lineWrap) { return lineWrap & ~3; }

}  // namespace

int32_t Base64GroupsPerLine(int32_t lineWrap) {
  const int32_t width = LineWidth(lineWrap);
  // Counted in groups of four characters; a line that is never full has no
  // break.
  return width > 0 ? width / 4 : INT32_MAX;
}

uint8_t* Base64EncodeGroups(const uint8_t* p, int32_t length, uint8_t* out, int32_t groupsPerLine,
                            int32_t groupsOnLine) {
  const char* alphabet = Base64Alphabet;
  int32_t remaining = length;
  for (; remaining >= 3; remaining -= 3, p += 3) {
    const uint32_t triple = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    out[0] = static_cast<uint8_t>(alphabet[triple >> 18]);
    out[1] = static_cast<uint8_t>(alphabet[(triple >> 12) & 0x3F]);
    out[2] = static_cast<uint8_t>(alphabet[(triple >> 6) & 0x3F]);
    out[3] = static_cast<uint8_t>(alphabet[triple & 0x3F]);
    out += 4;
    if (++groupsOnLine == groupsPerLine) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
      groupsOnLine = 0;
    }
  }
  if (remaining > 0) {
    // The bytes past the end count as zero and their characters are "=".
    const uint8_t b0 = p[0];
    const uint8_t b1 = remaining == 2 ? p[1] : 0;
    out[0] = static_cast<uint8_t>(alphabet[b0 >> 2]);
    out[1] = static_cast<uint8_t>(alphabet[((b0 & 0x03) << 4) | (b1 >> 4)]);
    out[2] = remaining == 2 ? static_cast<uint8_t>(alphabet[(b1 & 0x0F) << 2]) : '=';
    out[3] = '=';
    out += 4;
    if (++groupsOnLine == groupsPerLine) {
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  return out;
}

int32_t Base64EncodeCountScalar(const uint8_t*, int32_t length, int32_t lineWrap) {
  return Base64EncodeCount(length, lineWrap);
}

void Base64EncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                             int32_t lineWrap) {
  Base64EncodeGroups(p, length, q, Base64GroupsPerLine(lineWrap), 0);
  if (n > 0) q[n] = 0;
}

int64_t Base64CountCharacters(const uint8_t* s, const uint8_t* end, bool* sawPad) {
  // Nothing from the first "=" on is read or counted.
  const void* pad = s < end ? memchr(s, '=', static_cast<size_t>(end - s)) : nullptr;
  *sawPad = pad != nullptr;
  if (pad != nullptr) end = static_cast<const uint8_t*>(pad);
  int64_t count = 0;
  for (; s < end; ++s) count += DecodeValue(*s) != kNotBase64;
  return count;
}

int32_t Base64DecodedLength(int64_t count) {
  // count × 3 must itself stay within the host's 32-bit counts.
  if (count * 3 > kMaxResultLength) return kResultTooLong;
  return static_cast<int32_t>(count * 3 / 4);
}

int32_t Base64DecodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  if (length <= 0) return 0;
  bool sawPad = false;
  return Base64DecodedLength(Base64CountCharacters(p, p + length, &sawPad));
}

const uint8_t* Base64DecodeGroups(const uint8_t* s, const uint8_t* end, uint8_t* out,
                                  uint8_t* outEnd) {
  auto next = [&]() -> uint32_t {
    while (s < end) {
      const uint8_t value = DecodeValue(*s++);
      if (value != kNotBase64) return value;
    }
    return 0;
  };
  while (outEnd - out >= 3) {
    // Four separate statements: the order of the reads matters.
    uint32_t quad = next() << 18;
    quad |= next() << 12;
    quad |= next() << 6;
    quad |= next();
    out[0] = static_cast<uint8_t>(quad >> 16);
    out[1] = static_cast<uint8_t>(quad >> 8);
    out[2] = static_cast<uint8_t>(quad);
    out += 3;
  }
  // A last group of two characters gives one byte, of three gives two; the
  // bits that fill no byte are dropped.
  const int32_t tail = static_cast<int32_t>(outEnd - out);
  if (tail > 0) {
    const uint32_t s0 = next();
    const uint32_t s1 = next();
    out[0] = static_cast<uint8_t>((s0 << 2) | (s1 >> 4));
    if (tail == 2) out[1] = static_cast<uint8_t>((s1 << 4) | (next() >> 2));
  }
  return s;
}

void Base64DecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
  // n was counted from the characters before the first "=", so taking
  // characters until n bytes are out never reaches it; `end` only keeps a
  // disagreeing caller inside the input.
  Base64DecodeGroups(p, p + length, q, q + n);
  if (n > 0) q[n] = 0;
}

}  // namespace kova
