// The quoted-printable walks of the vector kernels. Vector work finds the
// stretches where the walk has no decision to take; a stretch goes out in
// one piece, and the position after it is taken by the scalar walk's own
// step (quoted_printable_walk.h), so every decision is the scalar walk's.
//
// The walks take their block operations as a type, Simd: QpBlocks<S>
// below, written once over a vector layer S (simd_ssse3.h, simd_avx2.h).
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_SIMD_H
#define KOVA_CODECS_QUOTED_PRINTABLE_SIMD_H

#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "escape_simd.h"
#include "quoted_printable_walk.h"
#include "result_length.h"

namespace kova {
namespace {

// The block operations of the walks:
//   kBlock                    the bytes one block operation takes
//   RunWithoutBreak(s, room, &escapes)
//                             encoder: how many bytes from s on take no break
//                             decision: none is the CR of a CR LF pair, and
//                             the column before each, counted from 0 at s,
//                             stays below room; escapes gets bit k for each
//                             of them that is escaped. Reads s[0] to s[kBlock]
//   Classify(s, &escape, &pair)
//                             encoder: bit k of escape set where s[k] is
//                             escaped (if the walk reaches it), of pair where
//                             s[k] is the CR of a CR LF pair. Reads s[0] to
//                             s[kBlock]
//   Copy(q, s)                stores the kBlock bytes at s to q
// The byte after a block decides for a space, tab, CR or "=" at its end, so
// the walks call these only where that many bytes are left.
template <class S>
struct QpBlocks {
  using V = typename S::V;
  static constexpr int32_t kBlock = S::kBlock;

  static V Blank(V v) { return S::Or(S::Eq(v, ' '), S::Eq(v, '\t')); }
  static V LineEnd(V v) { return S::Or(S::Eq(v, '\r'), S::Eq(v, '\n')); }

  // escape: bytes the walk escapes if it reaches them; pair: the CR of a
  // CR LF pair. Reads s[0] to s[kBlock].
  static void Classes(const uint8_t* s, V* escape, V* pair) {
    const V v = S::Load(s);
    const V next = S::Load(s + 1);
    // 0x21 to 0x7E, then without "." and "=".
    const V offset = S::Sub(v, S::Splat(0x21));
    const V printable = S::Eq(S::MinUnsigned(offset, S::Splat(0x7E - 0x21)), offset);
    const V plain = S::AndNot(S::Or(S::Eq(v, '.'), S::Eq(v, '=')), printable);
    const V literal = S::Or(plain, S::AndNot(LineEnd(next), Blank(v)));
    *pair = S::And(S::Eq(v, '\r'), S::Eq(next, '\n'));
    *escape = S::Eq(S::Or(literal, *pair), S::Splat(0));
  }

  static int32_t RunWithoutBreak(const uint8_t* s, int32_t room, uint32_t* escapes) {
    V escape, pair;
    Classes(s, &escape, &pair);
    const uint32_t pairs = S::Mask(pair);
    int32_t k = pairs == 0 ? kBlock : __builtin_ctz(pairs);
    uint32_t escaped = S::Mask(escape);
    if (escaped == 0) {
      if (k > room) k = room;
    } else {
      // Column before each byte: the characters of the bytes before it,
      // 1 for a literal and 3 for an escape (at most 93 in a block).
      const V width = S::Add(S::Splat(1), S::And(escape, S::Splat(2)));
      const V before = S::Sub(S::PrefixSum(width), width);
      const uint32_t fits =
          S::Mask(S::GreaterSigned(S::Splat(static_cast<uint8_t>(room)), before)) |
          ~LowBits(kBlock);
      const int32_t fitting = ~fits == 0 ? kBlock : __builtin_ctz(~fits);
      if (k > fitting) k = fitting;
      escaped &= LowBits(k);
    }
    *escapes = escaped;
    return k;
  }

  static void Classify(const uint8_t* s, uint32_t* escapes, uint32_t* pairs) {
    V escape, pair;
    Classes(s, &escape, &pair);
    *escapes = S::Mask(escape);
    *pairs = S::Mask(pair);
  }

  static void Copy(uint8_t* q, const uint8_t* s) { S::Store(q, S::Load(s)); }
};

// The encoder's masks of a stretch: a machine word, so 64 bytes a stretch
// on 64-bit targets and 32 on 32-bit ones, where a 64-bit mask would be a
// register pair.
using Window = std::conditional_t<sizeof(void*) == 8, uint64_t, uint32_t>;
constexpr int32_t kWindowBits = 8 * sizeof(Window);
inline int32_t Ctz(uint32_t x) { return __builtin_ctz(x); }
inline int32_t Ctz(uint64_t x) { return __builtin_ctzll(x); }
inline int32_t HighestBit(uint32_t x) { return 31 - __builtin_clz(x); }
inline int32_t HighestBit(uint64_t x) { return 63 - __builtin_clzll(x); }
inline int32_t PopcountWindow(uint32_t x) { return Popcount(x); }
inline int32_t PopcountWindow(uint64_t x) { return Popcount64(x); }
inline Window LowWindowBits(int32_t k) {
  return k >= kWindowBits ? ~Window{0} : (Window{1} << k) - 1;
}

// The counting sink adds up what the writing sink writes for each operation,
// in 32 bits: a decoder's result never exceeds its input, and the encoder's
// walk moves each chunk's piece into the 64-bit total (Settle), so 32-bit
// targets keep the count in one register.
template <class Simd>
struct QpCountSink {
  uint32_t n = 0;
  int64_t settled = 0;
  void Settle() {
    settled += n;
    n = 0;
  }
  int64_t Total() const { return settled + n; }
  void Byte(uint8_t) { ++n; }
  void Bytes(const uint8_t*, int32_t k) { n += k; }
  void Escape(uint8_t, uint8_t) { n += 3; }
  void SoftBreak() { n += 3; }
  void Pair() { n += 2; }
  void Run(const uint8_t*, int32_t k) { n += k; }
  void EscapedRun(const uint8_t*, int32_t k, Window escapes) {
    n += k + 2 * PopcountWindow(escapes);
  }
};

// The writer knows where its n bytes end, so vector stores that run past
// what they write stay inside them; later writes cover the excess. It also
// knows where the input ends, so that such a store's load never reads past
// it.
template <class Simd>
struct QpWriteSink {
  uint8_t* q;
  const uint8_t* end;
  const uint8_t* inputEnd;
  void Settle() {}
  void Byte(uint8_t b) { *q++ = b; }
  void Bytes(const uint8_t* s, int32_t k) {
    CopyBytes(q, s, k);
    q += k;
  }
  void Escape(uint8_t lead, uint8_t value) {
    WriteEscape(q, lead, value);
    q += 3;
  }
  void SoftBreak() {
    q[0] = '=';
    q[1] = kCr;
    q[2] = kLf;
    q += 3;
  }
  void Pair() {
    q[0] = kCr;
    q[1] = kLf;
    q += 2;
  }
  // The k bytes at s, k up to kWindowBits: whole block stores where the
  // output and the input both have room for them, as they mostly do.
  [[gnu::always_inline]] void Run(const uint8_t* s, int32_t k) {
    if (end - q >= kWindowBits && inputEnd - s >= kWindowBits) {
      // A fixed count of stores, whatever k: no branch to mispredict.
      for (int32_t j = 0; j < kWindowBits; j += Simd::kBlock) Simd::Copy(q + j, s + j);
    } else {
      CopyBytes(q, s, k);
    }
    q += k;
  }
  // The first k bytes at s (k up to kWindowBits), those in escapes as escapes: a few
  // escapes between copied pieces, more by expansion 16 bytes at a time.
  // Inlined into the walk: a tenth faster on text and mail-like text, on
  // 32-bit targets too (random bytes lose as much there).
  [[gnu::always_inline]] void EscapedRun(const uint8_t* s, int32_t k, Window escapes) {
    if (PopcountWindow(escapes) <= 4) {
      int32_t at = 0;
      while (escapes != 0) {
        const int32_t next = Ctz(escapes);
        Run(s + at, next - at);
        WriteEscape(q, '=', s[next]);
        q += 3;
        at = next + 1;
        escapes &= escapes - 1;
      }
      Run(s + at, k - at);
      return;
    }
    for (int32_t h = 0; h < k; h += 16) {
      const int32_t part = k - h < 16 ? k - h : 16;
      q = ExpandEscapes(s + h, static_cast<uint32_t>(escapes >> h), part, '=', q, end);
    }
  }
};

// The k literals at s from column on, more input after them: the soft break
// falls where the line is full, as the scalar step puts it. k is at most
// kWindowBits, so one break at most.
template <class Sink>
[[gnu::always_inline]] inline void QpLiterals(const uint8_t* s, int32_t k, int32_t& column,
                                              Sink& out) {
  const int32_t room = kLineLimit - column;
  if (k < room) {
    out.Run(s, k);
    column += k;
    return;
  }
  out.Run(s, room);
  out.SoftBreak();
  out.Run(s + room, k - room);
  column = k - room;
}

// One escape from column on, on a new line from column 68 on.
template <class Sink>
[[gnu::always_inline]] inline void QpEscape(uint8_t b, int32_t& column, Sink& out) {
  if (column >= kEscapeBreakColumn) {
    out.SoftBreak();
    column = 0;
  }
  out.Escape('=', b);
  column += 3;
}

// kWindowBits bits of a mask array from bit o on.
inline Window MaskWindow(const Window* words, int32_t o) {
  // o is never negative; shifts, not a signed division.
  const int32_t w = o >> (kWindowBits == 64 ? 6 : 5), b = o & (kWindowBits - 1);
  return b == 0 ? words[w] : words[w] >> b | words[w + 1] << (kWindowBits - b);
}

// The walk over the `width` bytes from p[i] on (width kWindowBits or kBlock), given
// the masks of their escapes and CR LF pairs (bit k about p[i + k]), with
// more input after them. Every byte up to the first pair is a literal or an
// escape, and the walk's decisions among them depend on the column alone:
// a literal reaching column 75 ends the line, an escape from column 68 on
// starts a new one. Where the stretch cannot reach a decision (it ends by
// column 70) it goes out in one piece; a few escapes are taken one by one
// with the literals between them; many escapes go by the vector column sums
// of Simd::RunWithoutBreak, up to the first decision.
template <class Simd, int32_t width, class Sink>
[[gnu::always_inline]] inline void QpEncodeStretch(const uint8_t* p, int32_t& i, int32_t& column,
                                                   Window escape, Window pair, Sink& out) {
  constexpr int32_t kFewEscapes = 4;
  const int32_t k = pair == 0 ? width : Ctz(pair);
  Window escapes = escape & LowWindowBits(k);
  const int32_t count = PopcountWindow(escapes);
  const int32_t endColumn = column + k + 2 * count;
  // The column the last escape starts at: it and every one before it start
  // before 68, and every literal ends before 75, or a decision is due.
  const int32_t lastEscapeColumn =
      escapes == 0 ? 0 : column + HighestBit(escapes | 1) + 2 * (count - 1);
  if ((endColumn < kLineLimit) & (lastEscapeColumn < kEscapeBreakColumn)) {
    out.EscapedRun(p + i, k, escapes);
    column = endColumn;
  } else if (count > kFewEscapes) {
    if (column < kEscapeBreakColumn) {
      uint32_t some = 0;
      const int32_t f = Simd::RunWithoutBreak(p + i, kEscapeBreakColumn - column, &some);
      out.EscapedRun(p + i, f, some);
      column += f + 2 * Popcount(some);
      i += f;
    } else if (escapes & 1) {
      QpEscape(p[i], column, out);
      ++i;
    } else {
      QpLiterals(p + i, 1, column, out);
      ++i;
    }
    return;
  } else {
    int32_t at = 0;
    while (escapes != 0) {
      const int32_t next = Ctz(escapes);
      if (next > at) QpLiterals(p + i + at, next - at, column, out);
      QpEscape(p[i + next], column, out);
      at = next + 1;
      escapes &= escapes - 1;
    }
    if (k > at) QpLiterals(p + i + at, k - at, column, out);
  }
  i += k;
  if (k < width) {
    out.Pair();
    i += 2;
    column = 0;
  }
}

// The walk in chunks of 512 bytes: the masks of a chunk (and of the 64
// bytes after it, 32 bits a word, for stretches that run on) are made before the walk
// through it, so that the vector work never waits for the walk's position.
// Then blocks from the walk's own position, and the last bytes, where a
// block's classes would need the byte after the input, by the scalar steps.
template <class Simd, class Sink>
[[gnu::always_inline]] inline void QpEncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  constexpr int32_t kBlock = Simd::kBlock;
  constexpr int32_t kChunk = 512;
  constexpr int32_t kChunkWords = kChunk / kWindowBits;
  int32_t column = 0;  // at the top of the loops always below kLineLimit
  int32_t i = 0;
  // The masks cover the chunk and 64 bytes more, and read one byte beyond.
  while (length - i > kChunk + 64) {
    const int32_t base = i;
    constexpr int32_t kWords = kChunkWords + 64 / kWindowBits;
    Window escape[kWords], pair[kWords];
    for (int32_t w = 0; w < kWords; ++w) {
      Window e = 0, r = 0;
      for (int32_t h = 0; h < kWindowBits; h += kBlock) {
        uint32_t be, br;
        Simd::Classify(p + base + kWindowBits * w + h, &be, &br);
        e |= Window{be} << h;
        r |= Window{br} << h;
      }
      escape[w] = e;
      pair[w] = r;
    }
    while (i < base + kChunk) {
      QpEncodeStretch<Simd, kWindowBits>(p, i, column, MaskWindow(escape, i - base),
                                         MaskWindow(pair, i - base), out);
    }
    out.Settle();
  }
  while (length - i > kBlock) {
    uint32_t escape, pair;
    Simd::Classify(p + i, &escape, &pair);
    QpEncodeStretch<Simd, kBlock>(p, i, column, escape, pair, out);
  }
  while (i < length) EncodeQuotedPrintableStep(p, length, i, column, out);
}

template <class Simd>
int32_t QpEncodeCount(const uint8_t* p, int32_t length) {
  QpCountSink<Simd> sink;
  QpEncodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.Total());
}

template <class Simd>
void QpEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpWriteSink<Simd> sink{q, q + n, p + length};
  QpEncodeWalk<Simd>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
