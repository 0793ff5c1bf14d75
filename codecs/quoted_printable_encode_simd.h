// The quoted-printable encoder of the vector kernels, written once over a
// vector layer S (simd_ssse3.h, simd_avx2.h).
//
// Every line the encoder writes starts at column 0: the data's start, a CR
// LF pair or a soft break. Within a line each byte takes 1 character, or 3
// when escaped, and the first that does not fit ends it: a literal fits
// while it ends by column 75, an escape while it starts before column 68.
// So the walk needs no column: vector work gives, for each byte of a chunk,
// the output offset where its text starts (mod 256; a line is shorter) and
// the offset it must stay within, and a line is one vector search from its
// first byte for the first byte that does not fit, or the next pair. The
// line's bytes then go out in one piece: copied, or with their few escapes
// patched in, or expanded 16 bytes at a time.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_SIMD_H
#define KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_SIMD_H

#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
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

// The lines are found a chunk at a time. The search for a soft break reads
// the plan up to kAlwaysFit + 64 bytes past a line's start, so the plan
// covers kPlanAhead bytes past the chunk; the writer's block copies read
// the input up to 108 bytes past a line's start.
constexpr int32_t kQpChunk = 512;
constexpr int32_t kPlanAhead = 128;
constexpr int32_t kChunkInput = kQpChunk + 192;   // input a whole chunk reads
constexpr int32_t kPlanSize = kChunkInput + 128;  // the last piece's plan, at most
constexpr int32_t kPlanWords = kPlanSize / 32;
// The test of a line's end reads a block that ends there, so up to 31
// bytes before the plan's first.
constexpr int32_t kPlanFront = 32;

// Per byte of a chunk (index from the chunk's start):
struct QpEncodePlan {
  // Output offset where the byte's text starts, mod 256.
  alignas(32) uint8_t start[kPlanSize];
  // The offset its text must stay within for its line to go on: its end
  // for a literal, start + kEscapeReach for an escape; Reach(t) is byte t's.
  alignas(32) uint8_t reachFrom[kPlanFront + kPlanSize];
  // Bit k of word w set where byte 32w + k is escaped, and where it is the
  // CR of a CR LF pair.
  uint32_t escapes[kPlanWords];
  uint32_t pairs[kPlanWords];

  const uint8_t* Reach(int32_t t) const { return reachFrom + kPlanFront + t; }
  uint8_t* Reach(int32_t t) { return reachFrom + kPlanFront + t; }
};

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

// Fills the plan for the `count` bytes at s (count a multiple of 32), from
// offset 0 at s[0]; reads s[0] to s[count]. A CR LF pair's LF counts as
// escaped: no line holds it, so its width never enters a line's.
template <class S>
void PlanQpChunk(const uint8_t* s, int32_t count, QpEncodePlan& plan) {
  using V = typename S::V;
  const V low = S::Table(kQpClasses.low);
  const V high = S::Table(kQpClasses.high);
  const V lineEnds = S::Table(kQpClasses.lineEnds);
  V offset = S::Splat(0);  // the output offset after the last block, in every byte
  for (int32_t t = 0; t < count; t += 32) {
    uint32_t escapeBits = 0, pairBits = 0;
    for (int32_t h = 0; h < 32; h += S::kBlock) {
      const V v = S::Load(s + t + h);
      const V next = S::Load(s + t + h + 1);
      const V classes =
          S::And(S::Shuffle(low, S::And(v, S::Splat(0x0F))), S::Shuffle(high, S::HighNibbles(v)));
      const V lineEndNext = S::Eq(S::Shuffle(lineEnds, next), next);
      const V pair = S::And(S::Eq(v, kCr), S::Eq(next, kLf));
      // A space or tab is itself while its line goes on; a pair's CR counts
      // 1 as the line end it is.
      const V kept =
          S::Or(S::AndNot(S::And(lineEndNext, S::Splat(kQpBlankClasses)), classes), pair);
      const V escape = S::Eq(kept, S::Splat(0));
      const V width = S::Add(S::Splat(1), S::And(escape, S::Splat(2)));
      // The block's own sums, then the offset carried in: the carry's
      // chain is one addition a block.
      const V sums = S::PrefixSum(width);
      const V end = S::Add(sums, offset);
      offset = S::Add(offset, S::BroadcastLast(sums));
      S::Store(plan.start + t + h, S::Sub(end, width));
      S::Store(plan.Reach(t + h), S::Add(end, S::And(escape, S::Splat(kEscapeReach - 3))));
      escapeBits |= S::Mask(escape) << h;
      pairBits |= S::Mask(pair) << h;
    }
    plan.escapes[t / 32] = escapeBits;
    plan.pairs[t / 32] = pairBits;
  }
}

// 32 bits of the escape bits from bit `at` on.
inline uint32_t EscapeWindow(const uint32_t* words, int32_t at) {
  const int32_t w = at >> 5, b = at & 31;
  return b == 0 ? words[w] : words[w] >> b | words[w + 1] << (32 - b);
}

// Bit k set where byte t + k does not fit a line whose text starts at
// offset base: 32 bits.
template <class S>
[[gnu::always_inline]] inline uint32_t QpMisfits(const QpEncodePlan& plan, int32_t t,
                                                 typename S::V base) {
  uint32_t fits = 0;
  for (int32_t h = 0; h < 32; h += S::kBlock) {
    const auto reach = S::Sub(S::Load(plan.Reach(t + h)), base);
    fits |= S::Mask(S::Eq(S::MinUnsigned(reach, S::Splat(kLineLimit)), reach)) << h;
  }
  return ~fits;
}

// Whether the line from byte i on, which starts at offset base, holds every
// byte up to the pair's CR at e (e - i at most kLineLimit). Only the last
// block can fail: a byte 16 or more before e reaches at most 8 past its
// start, short of e's reach.
template <class S>
[[gnu::always_inline]] inline bool QpLineFits(const QpEncodePlan& plan, int32_t i, int32_t e,
                                              uint8_t base) {
  const int32_t from = e - (S::kBlock - 1);
  const auto reach = S::Sub(S::Load(plan.Reach(from)), S::Splat(base));
  const uint32_t misfits =
      ~S::Mask(S::Eq(S::MinUnsigned(reach, S::Splat(kLineLimit)), reach)) & LowBits(S::kBlock);
  const int32_t before = i - from;  // bytes of the block before the line
  return (misfits >> (before > 0 ? before : 0)) == 0;
}

// The first byte that does not fit the line from byte i on, where the line
// holds one: past its first kAlwaysFit bytes, within its first kLineLimit
// + 1. Both words that hold them are tested and the first picked without a
// branch, as a line's length is as good as random.
template <class S>
[[gnu::always_inline]] inline int32_t QpSoftBreakAt(const QpEncodePlan& plan, int32_t i,
                                                    uint8_t base) {
  static_assert(kLineLimit + 1 <= kAlwaysFit + 64, "the break lies in the words tested");
  const auto baseV = S::Splat(base);
  const int32_t t = i + kAlwaysFit;
  const uint32_t w0 = QpMisfits<S>(plan, t, baseV);
  const uint32_t w1 = QpMisfits<S>(plan, t + 32, baseV);
  // w1's top bit keeps ctz defined where w1 has none, which w0 then has.
  int32_t k = 32 + __builtin_ctz(w1 | 0x80000000u);
  k ^= (k ^ __builtin_ctz(w0 | 0x80000000u)) & -static_cast<int32_t>(w0 != 0);
  return t + k;
}

// The lines of a chunk from byte 0 on, until one starts at or past `until`
// or the data ends at dataEnd, where the plan marks a pair; `planned` bytes
// have a plan. Returns where
// the next line starts (or dataEnd). The pairs come from their bits, so a
// line that ends at one costs a test of one block; only soft breaks take a
// search.
template <class S, class Sink>
[[gnu::always_inline]] inline int32_t QpEncodeLines(const uint8_t* s, const QpEncodePlan& plan,
                                                    int32_t planned, int32_t until, int32_t dataEnd,
                                                    Sink& out) {
  int32_t i = 0;
  int32_t w = 0;
  uint32_t pairs = plan.pairs[0];
  for (;;) {
    while (pairs == 0 && w + 1 < planned / 32) pairs = plan.pairs[++w];
    const int32_t e = pairs == 0 ? INT32_MAX : 32 * w + __builtin_ctz(pairs);
    pairs &= pairs - 1;
    uint8_t base = plan.start[i];
    while (e - i > kLineLimit || !QpLineFits<S>(plan, i, e, base)) {
      if (i >= until) return i;
      const int32_t j = QpSoftBreakAt<S>(plan, i, base);
      out.Text(s + i, j - i, static_cast<uint8_t>(plan.start[j] - base), plan.escapes, i);
      out.SoftBreak();
      i = j;
      base = plan.start[i];
    }
    out.Text(s + i, e - i, static_cast<uint8_t>(plan.start[e] - base), plan.escapes, i);
    if (e >= dataEnd) return dataEnd;
    out.Pair();
    i = e + 2;
    if (i >= until) return i;
  }
}

// Whole chunks while the data holds what one reads, then the rest from a
// copy followed by CRs: a space or tab before the data's end is escaped as
// before a CR, and a last CR as before another. The data's end counts as a
// pair that every line holds.
template <class S, class Sink>
void QpEncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  QpEncodePlan plan;
  int32_t at = 0;
  while (length - at >= kChunkInput) {
    PlanQpChunk<S>(p + at, kQpChunk + kPlanAhead, plan);
    at += QpEncodeLines<S>(p + at, plan, kQpChunk + kPlanAhead, kQpChunk, INT32_MAX, out);
    out.Settle();
  }
  const int32_t n = length - at;
  if (n == 0) return;
  alignas(32) uint8_t rest[kPlanSize + 64];
  memcpy(rest, p + at, static_cast<size_t>(n));
  memset(rest + n, kCr, sizeof rest - static_cast<size_t>(n));
  const int32_t planned = (n + 126) & ~31;  // a search reads 95 bytes past n - 1
  PlanQpChunk<S>(rest, planned, plan);
  plan.pairs[n >> 5] |= 1u << (n & 31);
  *plan.Reach(n) = plan.start[n];
  QpEncodeLines<S>(rest, plan, planned, n, n, out);
  out.Settle();
}

// The counting sink adds up each chunk in 32 bits and the total in 64.
struct QpEncodeCountSink {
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

// The writer's stores run up to 64 bytes past a line's text, inside the
// result but for the last kWriteSlack bytes, which go byte by byte.
template <class S>
struct QpEncodeWriteSink {
  static constexpr int32_t kWriteSlack = 160;
  uint8_t* q;
  uint8_t* const end;
  void Settle() {}

  // The k bytes at s (k up to kLineLimit), those whose bits are set from
  // bit `at` of escapes on as escapes, width characters in all.
  void Text(const uint8_t* s, int32_t k, int32_t width, const uint32_t* escapes, int32_t at) {
    if (end - q < kWriteSlack) return TextNearEnd(s, k, escapes, at);
    if (width == k) {
      // A fixed count of stores, whatever k: no branch to mispredict.
      for (int32_t j = 0; j < kLineLimit; j += S::kBlock) S::Store(q + j, S::Load(s + j));
      q += k;
      return;
    }
    // A few escapes between copied pieces; more by expansion.
    if (width - k <= 2 * 4) {
      int32_t from = 0;
      for (int32_t h = 0; h < k; h += 32) {
        uint32_t m = EscapeWindow(escapes, at + h) & LowBits(k - h);
        while (m != 0) {
          const int32_t j = h + __builtin_ctz(m);
          Copy(s + from, j - from);
          PutEscape(s[j]);
          from = j + 1;
          m &= m - 1;
        }
      }
      Copy(s + from, k - from);
      return;
    }
    for (int32_t h = 0; h < k; h += 16) {
      const int32_t part = k - h < 16 ? k - h : 16;
      q = ExpandEscapes16(s + h, EscapeWindow(escapes, at + h) & 0xFFFF, part, '=', q);
    }
  }
  void SoftBreak() {
    if (end - q >= 4) {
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
  void TextNearEnd(const uint8_t* s, int32_t k, const uint32_t* escapes, int32_t at) {
    for (int32_t j = 0; j < k; ++j) {
      if ((escapes[(at + j) >> 5] >> ((at + j) & 31)) & 1) {
        WriteEscape(q, '=', s[j]);
        q += 3;
      } else {
        *q++ = s[j];
      }
    }
  }

  struct EscapeTexts {
    uint8_t text[256][4];
  };
  static constexpr EscapeTexts BuildEscapeTexts() {
    EscapeTexts t{};
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int b = 0; b < 256; ++b) {
      t.text[b][0] = '=';
      t.text[b][1] = static_cast<uint8_t>(kDigits[b >> 4]);
      t.text[b][2] = static_cast<uint8_t>(kDigits[b & 15]);
    }
    return t;
  }
  static constexpr EscapeTexts kEscapeTexts = BuildEscapeTexts();
};

template <class S>
int32_t QpEncodeCount(const uint8_t* p, int32_t length) {
  QpEncodeCountSink sink;
  QpEncodeWalk<S>(p, length, sink);
  return FitResultLength(sink.settled);
}

template <class S>
void QpEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpEncodeWriteSink<S> sink{q, q + n};
  QpEncodeWalk<S>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
