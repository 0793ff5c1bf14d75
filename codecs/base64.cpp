#include "base64.h"

#include <atomic>
#include <string.h>

namespace kova {

const char Base64Alphabet[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr uint8_t kNotBase64 = 0xFF;

// Filled by the first decode of the process, then only read. Entries are
// atomic bytes (plain loads and stores on every target) because threads that
// find the flag unset at the same moment all fill the table; each stores
// every entry's final value once, so none ever sees a wrong one.
std::atomic<uint8_t> Base64DecodeTable[256];
std::atomic<uint8_t> Base64DecodeTableBuilt{0};

inline uint8_t DecodeValue(uint8_t byte) {
  return Base64DecodeTable[byte].load(std::memory_order_relaxed);
}

// Line width in characters: lineWrap rounded down to a multiple of 4; zero
// or less means no line breaks.
inline int32_t LineWidth(int32_t lineWrap) { return lineWrap & ~3; }

}  // namespace

void BuildBase64DecodeTable() {
  if (Base64DecodeTableBuilt.load(std::memory_order_acquire) != 0) return;
  uint8_t entries[256];
  memset(entries, kNotBase64, sizeof entries);
  for (uint8_t position = 0; position < 64; ++position) {
    entries[static_cast<uint8_t>(Base64Alphabet[position])] = position;
  }
  for (int byte = 0; byte < 256; ++byte) {
    Base64DecodeTable[byte].store(entries[byte], std::memory_order_relaxed);
  }
  // Set only once the table is complete: a reader that sees 1 sees it all.
  Base64DecodeTableBuilt.store(1, std::memory_order_release);
}

uint8_t Base64DecodeValue(uint8_t byte) { return DecodeValue(byte); }

int32_t Base64EncodeCount(int32_t length, int32_t lineWrap) {
  if (length <= 0) return 0;
  const int64_t base = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  const int32_t width = LineWidth(lineWrap);
  const int64_t n = width > 0 ? base + 2 * (base / width) : base;
  return FitResultLength(n);
}

void Base64EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                       int32_t lineWrap) {
  const int32_t width = LineWidth(lineWrap);
  // Counted in groups of four characters; a line that is never full has no
  // break.
  const int32_t groupsPerLine = width > 0 ? width / 4 : INT32_MAX;
  const char* alphabet = Base64Alphabet;
  uint8_t* out = q;
  int32_t groupsOnLine = 0;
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
    }
  }
  if (n > 0) q[n] = 0;
}

int32_t Base64DecodeCount(const uint8_t* p, int32_t length) {
  BuildBase64DecodeTable();
  if (length <= 0) return 0;
  // Nothing from the first "=" on is read or counted.
  const void* pad = memchr(p, '=', static_cast<size_t>(length));
  const uint8_t* end = pad != nullptr ? static_cast<const uint8_t*>(pad) : p + length;
  int64_t count = 0;
  for (const uint8_t* s = p; s < end; ++s) count += DecodeValue(*s) != kNotBase64;
  // count × 3 must itself stay within the host's 32-bit counts.
  if (count * 3 > kMaxResultLength) return kResultTooLong;
  return static_cast<int32_t>(count * 3 / 4);
}

void Base64DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  // n was counted from the characters before the first "=", so taking
  // characters until n bytes are out never reaches it; `end` only keeps a
  // disagreeing caller inside the input.
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  auto next = [&]() -> uint32_t {
    while (s < end) {
      const uint8_t value = DecodeValue(*s++);
      if (value != kNotBase64) return value;
    }
    return 0;
  };
  uint8_t* out = q;
  uint8_t* const outEnd = q + n;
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
  if (n > 0) q[n] = 0;
}

}  // namespace kova
