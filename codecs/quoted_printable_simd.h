// The quoted-printable decoder of the vector kernels (the encoder is in
// quoted_printable_encode_simd.h). Vector work finds the stretches where
// the walk has no decision to take; a stretch goes out in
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

// Bit k of each mask is about s[k] of a decoder block.
struct DecodeBlockMasks {
  uint32_t equals;  // s[k] is "="
  // A space or tab before a byte up to 0x20: every one the walk holds, and
  // those before another control byte, which send the block the exact way.
  uint32_t heldBlanks;
  uint32_t crNext;   // s[k + 1] is CR
  uint32_t lfNext;   // s[k + 1] is LF
  uint32_t lfAfter;  // s[k + 2] is LF
};

// The block operations of the walks:
//   kBlock                    the bytes one block operation takes
//   DecodeStops(s)            decoder: bit k set where s[k] is "=", or a space
//                             or tab followed by a space, tab, CR or LF. Reads
//                             s[0] to s[kBlock]
//   DecodeQuick(s, &masks)    decoder: equals and heldBlanks of
//                             DecodeBlockMasks for the block at s: their
//                             union empty is a clean block. Reads s[0] to
//                             s[kBlock]
//   DecodeLines(s, &masks)    decoder: the other masks. Reads s[1] to
//                             s[kBlock + 1]
//   Decode(s, keep, lead, q)  as DecodeEscapes in escape_simd.h, lead "="
//   Copy(q, s)                stores the kBlock bytes at s to q
// The byte after a block decides for a space, tab, CR or "=" at its end, so
// the walks call these only where that many bytes are left.
template <class S>
struct QpBlocks {
  using V = typename S::V;
  static constexpr int32_t kBlock = S::kBlock;

  static V Blank(V v) { return S::Or(S::Eq(v, ' '), S::Eq(v, '\t')); }
  static V LineEnd(V v) { return S::Or(S::Eq(v, '\r'), S::Eq(v, '\n')); }

  static uint32_t DecodeStops(const uint8_t* s) {
    const V v = S::Load(s);
    const V next = S::Load(s + 1);
    const V held = S::Or(Blank(next), LineEnd(next));
    return S::Mask(S::Or(S::Eq(v, '='), S::And(Blank(v), held)));
  }

  // A few operations on two loads, so that a clean block is known before
  // the masks of its line ends are made.
  static void DecodeQuick(const uint8_t* s, DecodeBlockMasks* m) {
    const V v = S::Load(s);
    const V next = S::Load(s + 1);
    const V low = S::Eq(S::MinUnsigned(next, S::Splat(0x20)), next);
    m->equals = S::Mask(S::Eq(v, '='));
    m->heldBlanks = S::Mask(S::And(Blank(v), low));
  }

  static void DecodeLines(const uint8_t* s, DecodeBlockMasks* m) {
    const V next = S::Load(s + 1);
    m->crNext = S::Mask(S::Eq(next, '\r'));
    m->lfNext = S::Mask(S::Eq(next, '\n'));
    m->lfAfter = S::Mask(S::Eq(S::Load(s + 2), '\n'));
  }

  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes<S>(s, keep, lead, q);
  }

  static void Copy(uint8_t* q, const uint8_t* s) { S::Store(q, S::Load(s)); }
};

// The counting sink adds up what the writing sink writes for each
// operation, in 32 bits: a decoder's result never exceeds its input, so
// 32-bit targets keep the count in one register.
template <class Simd>
struct QpCountSink {
  uint32_t n = 0;
  int64_t Total() const { return n; }
  void Byte(uint8_t) { ++n; }
  void Bytes(const uint8_t*, int32_t k) { n += k; }
  void Block(const uint8_t*) { n += Simd::kBlock; }
  void Run(const uint8_t*, int32_t k) { n += k; }
  void DecodedBlock(const uint8_t*, uint32_t keep, uint8_t) { n += Popcount(keep); }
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
  void Byte(uint8_t b) { *q++ = b; }
  void Bytes(const uint8_t* s, int32_t k) {
    CopyBytes(q, s, k);
    q += k;
  }
  void Block(const uint8_t* s) {
    Simd::Copy(q, s);
    q += Simd::kBlock;
  }
  void DecodedBlock(const uint8_t* s, uint32_t keep, uint8_t lead) {
    q = DecodeBlockWithin<Simd>(s, keep, lead, q, end);
  }
  // The k bytes at s, k below a block: one block store where the output
  // and the input both have room for it, as they mostly do.
  [[gnu::always_inline]] void Run(const uint8_t* s, int32_t k) {
    if (end - q >= Simd::kBlock && inputEnd - s >= Simd::kBlock) {
      Simd::Copy(q, s);
    } else {
      CopyBytes(q, s, k);
    }
    q += k;
  }
};

// Blocks at fixed steps, so that no load waits for the walk: in a block
// whose "=" are all escapes or soft breaks with the bytes that follow
// them known, and
// whose spaces and tabs are all written (none stands before another, a CR
// or an LF), the walk's result is the block less the soft breaks and the
// escapes' digits, each escape's "=" becoming its byte. carry marks the
// followers of the block's last "=" that lie in the next block. Any other block goes by
// stretches up to the next stop, each stop taken by the scalar step.
template <class Simd, class Sink>
[[gnu::always_inline]] inline void QpDecodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  constexpr int32_t kBlock = Simd::kBlock;
  int32_t i = 0;
  uint32_t carry = 0;
  while (length - i >= kBlock + 2) {
    DecodeBlockMasks m;
    Simd::DecodeQuick(p + i, &m);
    if ((carry | m.equals | m.heldBlanks) == 0) {
      out.Block(p + i);
      i += kBlock;
      continue;
    }
    Simd::DecodeLines(p + i, &m);
    const uint32_t starts = m.equals & ~carry;
    // "=" CR LF drops three bytes, "=" CR and "=" LF two; an escape keeps
    // its "=" as the byte and drops its two digits.
    const uint32_t softLong = starts & m.crNext & m.lfAfter;
    const uint32_t softShort = starts & ((m.crNext & ~m.lfAfter) | m.lfNext);
    const uint32_t escapes = starts & ~(m.crNext | m.lfNext);
    // The bytes that belong to an "=" after it (its followers) within the
    // block, and those past its end (the next block's carry): 32-bit masks
    // on every target.
    const uint32_t longs = escapes | softLong;
    const uint32_t followers = starts << 1 | longs << 2;
    if ((followers & starts) == 0 && (m.heldBlanks & ~(followers | carry)) == 0) {
      const uint32_t dropped = followers | carry | softLong | softShort;
      out.DecodedBlock(p + i, ~dropped & LowBits(kBlock), '=');
      carry = starts >> (kBlock - 1) | longs >> (kBlock - 2);
      i += kBlock;
      continue;
    }
    // Stretches and steps to the block's end or beyond; the walk then goes
    // on from wherever the last step left it.
    i += Popcount(carry);
    carry = 0;
    const int32_t blockEnd = i + kBlock;
    while (i < blockEnd) {
      if (length - i > kBlock) {
        const uint32_t stops = Simd::DecodeStops(p + i);
        const int32_t k = stops == 0 ? kBlock : __builtin_ctz(stops);
        if (k > 0) {
          out.Run(p + i, k);
          i += k;
          continue;
        }
      }
      DecodeQuotedPrintableStep(p, length, i, out);
    }
  }
  i += Popcount(carry);
  while (i < length) {
    if (length - i > kBlock) {
      const uint32_t stops = Simd::DecodeStops(p + i);
      if (stops == 0) {
        out.Block(p + i);
        i += kBlock;
        continue;
      }
      const int32_t k = __builtin_ctz(stops);
      if (k > 0) {
        out.Run(p + i, k);
        i += k;
      }
    }
    DecodeQuotedPrintableStep(p, length, i, out);
  }
}

template <class Simd>
int32_t QpDecodeCount(const uint8_t* p, int32_t length) {
  QpCountSink<Simd> sink;
  QpDecodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.Total());
}

template <class Simd>
void QpDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpWriteSink<Simd> sink{q, q + n, p + length};
  QpDecodeWalk<Simd>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
