// The quoted-printable walks, one step at a time. The scalar passes loop
// over these steps; the vector kernels take the stretches where no decision
// is due in blocks and the rest by the same steps, so both take the same
// decision at every position.
//
// Internal linkage throughout: every file that includes this compiles its
// own copy for its own instruction set.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_WALK_H
#define KOVA_CODECS_QUOTED_PRINTABLE_WALK_H

#include <stdint.h>

#include "nibble_classes.h"
#include "sinks.h"

namespace kova {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kSoftBreak[3] = {'=', kCr, kLf};

// A line holds at most 75 characters before a soft break's "=" (76 in all),
// and from column 68 on an escape goes to a new line first, so that none ends
// beyond column 70.
constexpr int32_t kLineLimit = 75;
constexpr int32_t kEscapeBreakColumn = 68;

constexpr bool IsBlank(uint8_t b) { return b == ' ' || b == '\t'; }
constexpr bool IsLineEnd(uint8_t b) { return b == kCr || b == kLf; }

// Printable ASCII that stands for itself wherever it is. "." is escaped too,
// so that no line can begin with one.
constexpr bool IsPlainLiteral(uint8_t b) { return b >= 0x21 && b <= 0x7E && b != '.' && b != '='; }

// The same rules as the vector walks test them, held to them.
// Classes of a byte by its two nibbles: a class's bit is set in both the
// low nibble's and the high nibble's entries, so one lookup of each and an
// AND give every class at once. Plain literals (0x21 to 0x7E but "." and
// "=") are four rectangles of nibbles, bits 0 to 3; space and tab bits 4
// and 5.
struct QpClassTables {
  alignas(16) uint8_t low[16];
  alignas(16) uint8_t high[16];
  // CR at 0xD and LF at 0xA, bytes no other low nibble looks up: a byte
  // equal to its lookup by low nibble is a line end.
  alignas(16) uint8_t lineEnds[16];
};
constexpr uint8_t kQpBlankClasses = 0x30;
constexpr QpClassTables BuildQpClassTables() {
  QpClassTables t{};
  for (int n = 0; n < 16; ++n) {
    uint8_t bits = 1;                     // 0x40 to 0x6F
    if (n != 0x0 && n != 0xE) bits |= 2;  // 0x21 to 0x2F but "."
    if (n != 0xD) bits |= 4;              // 0x30 to 0x3F but "="
    if (n != 0xF) bits |= 8;              // 0x70 to 0x7E
    if (n == 0x0) bits |= 16;             // space
    if (n == 0x9) bits |= 32;             // tab
    t.low[n] = bits;
    t.lineEnds[n] = 0xFF;
  }
  t.high[0x0] = 32;
  t.high[0x2] = 2 | 16;
  t.high[0x3] = 4;
  t.high[0x4] = t.high[0x5] = t.high[0x6] = 1;
  t.high[0x7] = 8;
  t.lineEnds[0xD] = kCr;
  t.lineEnds[0xA] = kLf;
  return t;
}
constexpr QpClassTables kQpClasses = BuildQpClassTables();

// The tables against the walk's own predicates, over all 256 bytes.
constexpr bool QpClassesMatchWalk() {
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t x = static_cast<uint8_t>(b);
    const uint8_t classes = NibbleClasses(kQpClasses.low, kQpClasses.high, x);
    if (((classes & 0x0F) != 0) != IsPlainLiteral(x)) return false;
    if (((classes & kQpBlankClasses) != 0) != IsBlank(x)) return false;
    if ((classes & ~(0x0F | kQpBlankClasses)) != 0) return false;
    if ((ShuffleLookUp(kQpClasses.lineEnds, x) == x) != IsLineEnd(x)) return false;
  }
  return true;
}
static_assert(QpClassesMatchWalk(), "the class tables give IsPlainLiteral, IsBlank, IsLineEnd");

// Whether p[i] is written as itself: a plain literal, or a space or tab that
// does not end a line or the data.
inline bool IsLiteralAt(const uint8_t* p, int32_t length, int32_t i) {
  const uint8_t b = p[i];
  if (IsPlainLiteral(b)) return true;
  return IsBlank(b) && length - i > 1 && !IsLineEnd(p[i + 1]);
}

// One step of the encoder walk at p[i], i < length, with column below
// kLineLimit; advances i and column.
// The steps are inlined into every walk, so that the walk's position,
// column and sink stay in registers.
template <class Sink>
[[gnu::always_inline]] inline void EncodeQuotedPrintableStep(const uint8_t* p, int32_t length,
                                                             int32_t& i, int32_t& column,
                                                             Sink& out) {
  const uint8_t b = p[i];
  if (b == kCr && length - i > 1 && p[i + 1] == kLf) {
    out.Byte(kCr);
    out.Byte(kLf);
    i += 2;
    column = 0;
    return;
  }
  if (IsLiteralAt(p, length, i)) {
    // A run of literals goes out in one piece, cut where the line is full;
    // column checks inside the run could only fire at its end.
    int32_t room = kLineLimit - column;
    if (room > length - i) room = length - i;
    int32_t end = i + 1;
    while (end - i < room && IsLiteralAt(p, length, end)) ++end;
    out.Bytes(p + i, end - i);
    column += end - i;
    i = end;
  } else {
    if (column >= kEscapeBreakColumn) {
      out.Bytes(kSoftBreak, 3);
      column = 0;
    }
    out.Escape('=', b);
    column += 3;
    ++i;
  }
  // No soft break at the very end: the output never ends with one.
  if (column >= kLineLimit && i < length) {
    out.Bytes(kSoftBreak, 3);
    column = 0;
  }
}

template <class Sink>
void EncodeQuotedPrintableWalk(const uint8_t* p, int32_t length, Sink& out) {
  int32_t column = 0;  // at the top of the loop always below kLineLimit
  int32_t i = 0;
  while (i < length) EncodeQuotedPrintableStep(p, length, i, column, out);
}

// One step of the decoder walk at p[i], i < length; advances i.
template <class Sink>
[[gnu::always_inline]] inline void DecodeQuotedPrintableStep(const uint8_t* p, int32_t length,
                                                             int32_t& i, Sink& out) {
  const uint8_t b = p[i];
  if (IsBlank(b)) {
    // The held run: one stretch of the input, decided by the byte after
    // it. Spaces and tabs that end a line or the data are dropped.
    int32_t end = i + 1;
    while (end < length && IsBlank(p[end])) ++end;
    if (end < length && !IsLineEnd(p[end])) out.Bytes(p + i, end - i);
    i = end;
    return;
  }
  if (b == '=') {
    const int32_t after = length - i - 1;  // bytes after the "="
    const uint8_t c1 = after >= 1 ? p[i + 1] : 0;
    if (c1 == kCr) {
      // "=" CR LF, or "=" CR alone; whatever follows a lone CR is read afresh.
      i += after >= 2 && p[i + 2] == kLf ? 3 : 2;
      return;
    }
    if (c1 == kLf) {
      i += 2;
      return;
    }
    // Any other escape gives one byte, even a malformed or cut-off one:
    // a place without a hexadecimal digit counts as 0.
    const uint8_t c2 = after >= 2 ? p[i + 2] : 0;
    out.Byte(static_cast<uint8_t>(HexDigitValue(c1) << 4 | HexDigitValue(c2)));
    i += after >= 2 ? 3 : after + 1;
    return;
  }
  // Everything else is itself, CR and LF included: a held run before them
  // was settled when it was read.
  int32_t end = i + 1;
  while (end < length && !IsBlank(p[end]) && p[end] != '=') ++end;
  out.Bytes(p + i, end - i);
  i = end;
}

template <class Sink>
void DecodeQuotedPrintableWalk(const uint8_t* p, int32_t length, Sink& out) {
  int32_t i = 0;
  while (i < length) DecodeQuotedPrintableStep(p, length, i, out);
}

}  // namespace
}  // namespace kova

#endif
