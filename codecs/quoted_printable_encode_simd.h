// The quoted-printable encoder of the vector kernels, written once over a
// vector layer S (kernels/simd_<set>.h).
//
// Every line the encoder writes starts at column 0: the data's start, a CR
// LF pair or a soft break. Within a line each byte takes 1 character, or 3
// when escaped, and the first that does not fit ends it: a literal fits
// while it ends by column 75, an escape while it starts before column 68.
// So the walk needs no column: vector work classifies a chunk into masks of
// its escapes and its pairs, and a line that ends at a pair is tested by
// counting its escapes (its width) and finding its last one. Only a line
// that ends at a soft break takes a vector search for the first byte that
// does not fit. The line's bytes then go out in one piece: copied, or with
// their few escapes patched in, or expanded 16 bytes at a time.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_SIMD_H
#define KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_SIMD_H

#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "quoted_printable.h"
#include "quoted_printable_walk.h"
#include "result_length.h"

namespace kova {
namespace {

// An escape needs this many columns from where it starts for its line to
// go on: from kEscapeBreakColumn on it does not fit.
constexpr int32_t kEscapeReach = kLineLimit - kEscapeBreakColumn + 1;
// Bytes of a line that always fit: 3 columns each, the last needing
// kEscapeReach, stay within kLineLimit.
constexpr int32_t kAlwaysFit = (kLineLimit - kEscapeReach) / 3 + 1;

// The lines are found a chunk at a time. The tests of a line read the
// escape mask up to kMaskReach bits past its start: QpSoftBreakAt's second
// round of 32 begins kAlwaysFit + 32 bytes in, its last block (of 16 at
// the least) 16 bytes further, and each window is 64 bits wide. The plan
// covers that many bytes past the chunk, in whole words.
constexpr int32_t kMaskReach = kAlwaysFit + 32 + 16 + 64;
// Chunks of 2 KiB: each chunk's plan ahead is planned again by the next,
// a third as much again for chunks of 512 (2 to 10 % slower through the
// frame on text and mail-like text).
constexpr int32_t kQpChunk = 2048;
constexpr int32_t kPlanAhead = (kMaskReach + 31) & ~31;
// A chunk's plan reads one byte past the bytes it plans (the next byte of
// each), in blocks of up to 32.
constexpr int32_t kChunkInput = kQpChunk + kPlanAhead + 32;  // input a whole chunk reads
// The last piece goes from a copy, its plan in one: up to kLastPiece bytes,
// so that an input of two kilobytes or so is planned once, not as a chunk
// and a piece.
constexpr int32_t kPlanSize = 2560;
constexpr int32_t kLastPiece = kPlanSize - (kPlanAhead + 32);
constexpr int32_t kPlanWords = kPlanSize / 32;

// The masks of a chunk: bit k of word w about byte 32w + k from the
// chunk's start. A word of zeros before the escapes, for the test of a
// line's last 32 bytes where the line is shorter.
struct QpEncodePlan {
  uint32_t escapeWords[1 + kPlanWords];  // escaped bytes
  uint32_t pairWords[kPlanWords];        // CRs of CR LF pairs
  int32_t escapesBefore[kPlanWords];     // the escapes in the words before
  // The first pair in word w or after it (INT32_MAX for none), so that the
  // next pair is found without a loop over empty words.
  int32_t pairFrom[kPlanWords + 1];

  const uint32_t* Escapes() const { return escapeWords + 1; }
};

// Fills the masks for the `count` bytes at s (count a multiple of 32);
// reads s[0] to s[count]. A CR LF pair's LF counts as escaped: no line
// holds it, so it never enters a line's width.
template <class S>
void PlanQpChunk(const uint8_t* s, int32_t count, QpEncodePlan& plan) {
  using V = typename S::V;
  static_assert(S::kBlock <= 32, "a plan word holds whole blocks");
  const V low = S::Table(kQpClasses.low);
  const V high = S::Table(kQpClasses.high);
  const V lineEnds = S::Table(kQpClasses.lineEnds);
  plan.escapeWords[0] = 0;
  int32_t escapes = 0;
  for (int32_t t = 0; t < count; t += 32) {
    uint32_t escapeBits = 0, pairBits = 0;
    for (int32_t h = 0; h < 32; h += S::kBlock) {
      const V v = S::Load(s + t + h);
      const V next = S::Load(s + t + h + 1);
      const V classes =
          S::And(S::Shuffle(low, S::And(v, S::Splat(0x0F))), S::Shuffle(high, S::HighNibbles(v)));
      const V lineEndNext = S::Eq(S::Shuffle(lineEnds, next), next);
      const V pair = S::And(S::Eq(v, kCr), S::Eq(next, kLf));
      // A space or tab is itself while its line goes on; a pair's CR is
      // kept, as the line end it is.
      const V kept =
          S::Or(S::AndNot(S::And(lineEndNext, S::Splat(kQpBlankClasses)), classes), pair);
      escapeBits |= S::MaskOf(S::Eq(kept, S::Splat(0))) << h;
      pairBits |= S::MaskOf(pair) << h;
    }
    plan.escapeWords[1 + t / 32] = escapeBits;
    plan.pairWords[t / 32] = pairBits;
    plan.escapesBefore[t / 32] = escapes;
    escapes += Popcount(escapeBits);
  }
}

// Fills pairFrom for the first `words` words of the plan's pairs.
inline void LinkQpPairs(QpEncodePlan& plan, int32_t words) {
  int32_t next = INT32_MAX;
  plan.pairFrom[words] = next;
  for (int32_t w = words - 1; w >= 0; --w) {
    if (plan.pairWords[w] != 0) next = 32 * w + __builtin_ctz(plan.pairWords[w]);
    plan.pairFrom[w] = next;
  }
}

// The first pair from byte t on: in t's own word, else the link.
inline int32_t NextQpPair(const QpEncodePlan& plan, int32_t t) {
  const int32_t w = t >> 5;
  const uint32_t here = plan.pairWords[w] & (~0u << (t & 31));
  return here != 0 ? 32 * w + __builtin_ctz(here) : plan.pairFrom[w + 1];
}

// 32 bits of a mask from bit `at` on (at from -32 for the escapes): one
// unaligned load of the bytes that hold them, no branch.
inline uint32_t EscapeWindow(const uint32_t* words, int32_t at) {
  uint64_t bytes;
  memcpy(&bytes, reinterpret_cast<const uint8_t*>(words) + (at >> 3), sizeof bytes);
  return static_cast<uint32_t>(bytes >> (at & 7));
}

// The escapes before byte t, from masks of 32 bits a word and the escapes
// before each word: that count and one popcount. The word is read by its
// bytes, as a plan may store its masks in wider words.
inline int32_t EscapesBeforeIn(const uint32_t* escapes, const int32_t* escapesBefore, int32_t t) {
  uint32_t bits;
  memcpy(&bits, reinterpret_cast<const uint8_t*>(escapes) + 4 * (t >> 5), sizeof bits);
  return escapesBefore[t >> 5] + Popcount(bits & LowBits(t & 31));
}
inline int32_t EscapesBefore(const QpEncodePlan& plan, int32_t t) {
  return EscapesBeforeIn(plan.Escapes(), plan.escapesBefore, t);
}

// Whether a line of the given width from byte i on holds every byte before
// the pair's CR at e and the pair after them; at the data's end (last) the
// line may be full. The width is the column the pair comes at; of the
// line's escapes only the last can start too late, and only where the
// width comes close to the limit.
inline bool QpLineFits(const uint32_t* escapes, int32_t i, int32_t e, int32_t width, bool last) {
  if (width <= kEscapeBreakColumn + 2) return true;
  if (width > kLineLimit - 1 + last) return false;
  uint32_t tail = EscapeWindow(escapes, e - 32);  // the line's last 32 bytes
  if (e - i < 32) tail &= ~LowBits(32 - (e - i));
  if (tail == 0) return true;
  // The last escape and the literals after it take the line's last columns.
  const int32_t after = 31 - HighestBit(tail);
  return width - after - 3 < kEscapeBreakColumn;
}

// The first byte that does not fit the line from byte i on, where the line
// holds one: past its first kAlwaysFit bytes, within its first kLineLimit
// + 1. The columns of the bytes from there on come from the escape mask by
// vector prefix sums, 32 bytes at a time: dense lines break in the first
// 32, plain ones in the second, so the branch follows the data's kind.
template <class S>
[[gnu::always_inline]] inline int32_t QpSoftBreakAt(const QpEncodePlan& plan, int32_t i,
                                                    int32_t escapesBeforeI) {
  static_assert(kLineLimit + 1 <= kAlwaysFit + 64, "the break lies in the words tested");
  const uint32_t* const escapes = plan.Escapes();
  int32_t t = i + kAlwaysFit;
  int32_t column = kAlwaysFit + 2 * (EscapesBefore(plan, t) - escapesBeforeI);
  for (;;) {
    uint32_t fits = 0;
    for (int32_t h = 0; h < 32; h += S::kBlock) {
      const uint32_t bits = EscapeWindow(escapes, t + h) & LowBits<uint32_t>(S::kBlock);
      const auto escape = S::ExpandBits(bits);
      const auto width = S::Add(S::Splat(1), S::And(escape, S::Splat(2)));
      // Where each byte's text ends, plus kEscapeReach - 3 for an escape:
      // the column it must stay within. Past a misfit the sums may wrap,
      // but only the first misfit counts.
      const auto reach = S::Add(S::Add(S::PrefixSum(width), S::Splat(static_cast<uint8_t>(column))),
                                S::And(escape, S::Splat(kEscapeReach - 3)));
      fits |= S::MaskOf(S::Eq(S::MinUnsigned(reach, S::Splat(kLineLimit)), reach)) << h;
      column += S::kBlock + 2 * Popcount(bits);
    }
    if (~fits != 0) return t + __builtin_ctz(~fits);
    t += 32;
  }
}

// A line too wide for one output line but no wider than this takes exactly
// one soft break: the first part takes at least kEscapeBreakColumn columns,
// so the rest is at most kEscapeBreakColumn + 2 wide, which always fits.
// A count needs no more than that; a writer still searches for the break.
constexpr int32_t kOneBreakWidth = 2 * kEscapeBreakColumn + 2;

// The lines of a chunk from byte 0 on, until one starts at or past `until`
// or the data ends at dataEnd, where the plan marks a pair. Returns where
// the next line starts (or dataEnd).
template <class S, class Sink>
[[gnu::always_inline]] inline int32_t QpEncodeLines(const uint8_t* s, const QpEncodePlan& plan,
                                                    int32_t until, int32_t dataEnd, Sink& out) {
  static_assert(kOneBreakWidth < kPlanAhead, "the plan holds a counted line's pair");
  const uint32_t* const escapes = plan.Escapes();
  int32_t i = 0, escapesBeforeI = 0;
  int32_t e = NextQpPair(plan, 0);
  for (;;) {
    int32_t width;
    for (;;) {
      // A count measures the lines it can settle without a search; a writer
      // only those that may fit.
      width = INT32_MAX;
      if (e - i <= (Sink::kPlacesBreaks ? kLineLimit : kOneBreakWidth)) {
        width = e - i + 2 * (EscapesBefore(plan, e) - escapesBeforeI);
        if (QpLineFits(escapes, i, e, width, e == dataEnd)) break;
      }
      if (i >= until) return i;
      if (!Sink::kPlacesBreaks && width <= kOneBreakWidth) {
        out.SoftBreak();
        break;
      }
      const int32_t j = QpSoftBreakAt<S>(plan, i, escapesBeforeI);
      const int32_t escapesBeforeJ = EscapesBefore(plan, j);
      out.Text(s + i, j - i, j - i + 2 * (escapesBeforeJ - escapesBeforeI), escapes, i);
      out.SoftBreak();
      i = j;
      escapesBeforeI = escapesBeforeJ;
    }
    out.Text(s + i, e - i, width, escapes, i);
    if (e >= dataEnd) return dataEnd;
    out.Pair();
    i = e + 2;
    if (i >= until) return i;
    escapesBeforeI = EscapesBefore(plan, i);
    e = NextQpPair(plan, i);
  }
}

// Whole chunks while the data holds what one reads, then the rest from a
// copy followed by CRs: a space or tab before the data's end is escaped as
// before a CR, and a last CR as before another. The data's end counts as a
// pair that ends the last line.
//
// Inlined into each pass, so that the sink's state stays in registers: the
// writer's stores could alias a sink that lives in memory.
template <class S, class Sink>
[[gnu::always_inline]] inline void QpEncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  QpEncodePlan plan;
  int32_t at = 0;
  static_assert(kLastPiece >= kChunkInput, "a chunk has the input it reads");
  while (length - at > kLastPiece) {
    PlanQpChunk<S>(p + at, kQpChunk + kPlanAhead, plan);
    LinkQpPairs(plan, (kQpChunk + kPlanAhead) / 32);
    at += QpEncodeLines<S>(p + at, plan, kQpChunk, INT32_MAX, out);
    out.Settle();
  }
  const int32_t n = length - at;
  if (n == 0) return;
  alignas(32) uint8_t rest[kPlanSize + 64];
  const int32_t planned = (n + kMaskReach + 31) & ~31;  // the tests read past n - 1
  static_assert(kLastPiece + kMaskReach + 31 + 1 <= kPlanSize + 64, "rest holds the plan's bytes");
  memcpy(rest, p + at, static_cast<size_t>(n));
  // The plan reads rest[planned], the writer up to 108 bytes past a line's start.
  memset(rest + n, kCr, static_cast<size_t>(planned + 1 - n));
  PlanQpChunk<S>(rest, planned, plan);
  plan.pairWords[n >> 5] |= 1u << (n & 31);
  LinkQpPairs(plan, planned / 32);
  QpEncodeLines<S>(rest, plan, n, n, out);
  out.Settle();
}

// The counting sink adds up each chunk in 32 bits and the total in 64.
struct QpEncodeCountSink {
  static constexpr bool kPlacesBreaks = false;
  uint32_t n = 0;
  int64_t settled = 0;
  void Settle() {
    settled += n;
    n = 0;
  }
  void Text(const uint8_t*, int32_t, int32_t width, const uint32_t*, int32_t) { n += width; }
  void SoftBreak() { n += 3; }
  void Pair() { n += 2; }
};

// The writer's stores run up to 100 bytes past a line's text (the
// expansion of a dense line's last block), so up to 175 past where the
// line starts: inside the result but for its last kWriteSlack bytes, where
// a line is written to a scratch block first.
template <class S>
struct QpEncodeWriteSink {
  static constexpr bool kPlacesBreaks = true;
  static constexpr int32_t kWriteSlack =
      kLineLimit + kEscapeBlockReach<(S::kBlock > 32 ? S::kBlock : 32)> + 1;
  static_assert(kWriteSlack >= kLineLimit + kEscapeBlockReach<S::kBlock>, "stores stay inside");
  uint8_t* q;
  // The address past which the last kWriteSlack bytes begin, so that the
  // test is one compare (below q where the result is shorter).
  const uintptr_t slack;
  void Settle() {}

  // The k bytes at s (k up to kLineLimit), those whose bits are set from
  // bit `at` of escapes on as escapes, width characters in all.
  [[gnu::always_inline]] void Text(const uint8_t* s, int32_t k, int32_t width,
                                   const uint32_t* escapes, int32_t at) {
    if (reinterpret_cast<uintptr_t>(q) > slack) {
      q = TextNearEnd(q, s, k, width, escapes, at);
      return;
    }
    TextInPlace(s, k, width, escapes, at);
  }
  void SoftBreak() {
    if (reinterpret_cast<uintptr_t>(q) <= slack) {
      memcpy(q, "=\r\n", 4);  // the fourth byte is overwritten later
    } else {
      memcpy(q, kSoftBreak, 3);
    }
    q += 3;
  }
  void Pair() {
    q[0] = kCr;
    q[1] = kLf;
    q += 2;
  }

 private:
  // Text, storing past the text as far as kWriteSlack bytes from q.
  [[gnu::always_inline]] void TextInPlace(const uint8_t* s, int32_t k, int32_t width,
                                          const uint32_t* escapes, int32_t at) {
    if (width == k) {
      // A fixed count of stores, whatever k: no branch to mispredict.
      for (int32_t j = 0; j < kLineLimit; j += S::kBlock) S::Store(q + j, S::Load(s + j));
      q += k;
      return;
    }
    // A few escapes between copied pieces, found one by one from the
    // last: the loop runs once an escape. More go by expansion.
    const int32_t count = (width - k) / 2;
    if (count <= 4) {
      int32_t from = 0;
      for (int32_t c = 0; c < count; ++c) {
        uint32_t m = EscapeWindow(escapes, at + from);
        int32_t j = from;
        while (m == 0) {  // a gap of 32 literals or more: rare but for long lines
          j += 32;
          m = EscapeWindow(escapes, at + j);
        }
        j += __builtin_ctz(m);
        Copy(s + from, j - from);
        PutEscape(s[j]);
        from = j + 1;
      }
      Copy(s + from, k - from);
      return;
    }
    // Whole blocks, the last one's bytes past the line included: the text
    // of the line's bytes comes first and the width says where it ends.
    uint8_t* const end = q + width;
    for (int32_t h = 0; h < k; h += S::kBlock) {
      q = ExpandEscapeBlock<S>(
          S::Load(s + h), EscapeWindow(escapes, at + h) & LowBits<uint32_t>(S::kBlock), '=', q);
    }
    q = end;
  }
  // k bytes by whole blocks, at least one: up to a block more is stored.
  [[gnu::always_inline]] void Copy(const uint8_t* s, int32_t k) {
    int32_t j = 0;
    do {
      S::Store(q + j, S::Load(s + j));
      j += S::kBlock;
    } while (j < k);
    q += k;
  }
  [[gnu::always_inline]] void PutEscape(uint8_t b) {
    memcpy(q, kEscapeTexts.text[b], 4);  // the fourth byte is overwritten later
    q += 3;
  }
  // Out of line, into a scratch block and then copied: q is passed and
  // returned, as the sink's own would be held in memory.
  [[gnu::noinline]] static uint8_t* TextNearEnd(uint8_t* q, const uint8_t* s, int32_t k,
                                                int32_t width, const uint32_t* escapes,
                                                int32_t at) {
    alignas(32) uint8_t scratch[kWriteSlack];
    QpEncodeWriteSink inner{scratch, UINTPTR_MAX};
    inner.TextInPlace(s, k, width, escapes, at);
    memcpy(q, scratch, static_cast<size_t>(width));
    return q + width;
  }

  struct EscapeTexts {
    uint8_t text[256][4];
  };
  static constexpr EscapeTexts BuildEscapeTexts() {
    EscapeTexts t{};
    for (int b = 0; b < 256; ++b) {
      t.text[b][0] = '=';
      t.text[b][1] = kUpperHexDigits[b >> 4];
      t.text[b][2] = kUpperHexDigits[b & 15];
    }
    return t;
  }
  static constexpr EscapeTexts kEscapeTexts = BuildEscapeTexts();
};

// Below a block or two of input, making the masks costs more than the
// scalar walk does.
constexpr int32_t kQpVectorFrom = 48;

template <class S>
KOVA_KERNEL_ENTRY int32_t QuotedPrintableEncodeCountVector(const uint8_t* p, int32_t length,
                                                           int32_t) {
  // Short inputs call the scalar pass: its walk inlined here would change
  // how the compiler lays out the vector walk, for the worse.
  if (length < kQpVectorFrom) return QuotedPrintableEncodeCountScalar(p, length, 0);
  QpEncodeCountSink sink;
  QpEncodeWalk<S>(p, length, sink);
  return FitResultLength(sink.settled);
}

template <class S>
KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteVector(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n, int32_t) {
  if (length < kQpVectorFrom) return QuotedPrintableEncodeWriteScalar(p, length, q, n, 0);
  constexpr int32_t kSlack = QpEncodeWriteSink<S>::kWriteSlack;
  const uintptr_t at = reinterpret_cast<uintptr_t>(q);
  QpEncodeWriteSink<S> sink{q, n >= kSlack ? at + static_cast<uintptr_t>(n - kSlack) : at - 1};
  QpEncodeWalk<S>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
