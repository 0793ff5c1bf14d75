// The quoted-printable walks of the vector kernels. Vector work finds the
// stretches where the walk has no decision to take; a stretch goes out in
// one piece, and the position after it is taken by the scalar walk's own
// step (quoted_printable_walk.h), so every decision is the scalar walk's.
//
// The walks take the kernel file's block operations as a type, Simd:
//   kBlock                    16 or 32, the bytes one block operation takes
//   Free(s, room, &escapes)   encoder: how many bytes from s on take no break
//                             decision: none is the CR of a CR LF pair, and
//                             the column before each, counted from 0 at s,
//                             stays below room; escapes gets bit k for each
//                             of them that is escaped. Reads s[0] to s[kBlock]
//   Classify64(s, &escape, &pair)
//                             encoder: bit k of escape set where s[k] is
//                             escaped (if the walk reaches it), of pair where
//                             s[k] is the CR of a CR LF pair. Reads s[0] to
//                             s[64]
//   DecodeStops(s)            decoder: bit k set where s[k] is "=", or a space
//                             or tab followed by a space, tab, CR or LF. Reads
//                             s[0] to s[kBlock]
//   DecodeMasks(s, &masks)    decoder: the masks of DecodeBlockMasks for the
//                             block at s. Reads s[0] to s[kBlock + 1]
//   Decode(s, keep, lead, q)  as in url_component_simd.h, with lead "="
//   Copy(q, s)                stores the kBlock bytes at s to q
// The byte after a block decides for a space, tab, CR or "=" at its end, so
// the walks call these only where that many bytes are left.
//
// Internal linkage throughout, as in url_component_simd.h.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_SIMD_H
#define KOVA_CODECS_QUOTED_PRINTABLE_SIMD_H

#include <stdint.h>
#include <string.h>

#include "quoted_printable_walk.h"
#include "url_component_simd.h"

namespace kova {
namespace {

// Bit k of each mask is about s[k] of a decoder block.
struct DecodeBlockMasks {
  uint32_t equals;      // s[k] is "="
  uint32_t heldBlanks;  // a space or tab before a space, tab, CR or LF
  uint32_t crNext;      // s[k + 1] is CR
  uint32_t lfNext;      // s[k + 1] is LF
  uint32_t lfAfter;     // s[k + 2] is LF
};

// The counting sink adds up what the writing sink writes for each operation.
template <class Simd>
struct QpCountSink {
  int64_t n = 0;
  void Byte(uint8_t) { ++n; }
  void Bytes(const uint8_t*, int32_t k) { n += k; }
  void Escape(uint8_t, uint8_t) { n += 3; }
  void Block(const uint8_t*) { n += Simd::kBlock; }
  void Run(const uint8_t*, int32_t k) { n += k; }
  void EscapedRun(const uint8_t*, int32_t k, uint64_t escapes) { n += k + 2 * Popcount64(escapes); }
  void DecodedBlock(const uint8_t*, uint32_t keep, uint8_t) { n += Popcount(keep); }
};

// The writer knows where its n bytes end, so vector stores that run past
// what they write stay inside them; later writes cover the excess.
template <class Simd>
struct QpWriteSink {
  uint8_t* q;
  const uint8_t* end;
  void Byte(uint8_t b) { *q++ = b; }
  void Bytes(const uint8_t* s, int32_t k) {
    CopyBytes(q, s, k);
    q += k;
  }
  void Escape(uint8_t lead, uint8_t value) {
    WriteEscape(q, lead, value);
    q += 3;
  }
  void Block(const uint8_t* s) {
    Simd::Copy(q, s);
    q += Simd::kBlock;
  }
  void DecodedBlock(const uint8_t* s, uint32_t keep, uint8_t lead) {
    if (end - q >= Simd::kBlock) {
      q = Simd::Decode(s, keep, lead, q);
      return;
    }
    uint8_t scratch[Simd::kBlock];
    const size_t k = static_cast<size_t>(Simd::Decode(s, keep, lead, scratch) - scratch);
    memcpy(q, scratch, k);
    q += k;
  }
  // The first k bytes of the block at s, k < kBlock.
  void Run(const uint8_t* s, int32_t k) {
    if (end - q >= Simd::kBlock) {
      Simd::Copy(q, s);
    } else {
      CopyBytes(q, s, k);
    }
    q += k;
  }
  // The first k bytes at s (k up to 64), those in escapes as escapes: a few
  // escapes between copied pieces, more by expansion 16 bytes at a time.
  void EscapedRun(const uint8_t* s, int32_t k, uint64_t escapes) {
    if (Popcount64(escapes) <= 3) {
      int32_t at = 0;
      while (escapes != 0) {
        const int32_t next = __builtin_ctzll(escapes);
        CopyBytes(q, s + at, next - at);
        q += next - at;
        WriteEscape(q, '=', s[next]);
        q += 3;
        at = next + 1;
        escapes &= escapes - 1;
      }
      CopyBytes(q, s + at, k - at);
      q += k - at;
      return;
    }
    for (int32_t h = 0; h < k; h += 16) {
      const int32_t part = k - h < 16 ? k - h : 16;
      q = ExpandEscapes(s + h, static_cast<uint32_t>(escapes >> h), part, '=', q, end);
    }
  }
};

// 64 bits of a mask array from bit o on.
inline uint64_t MaskWindow(const uint64_t* words, int32_t o) {
  const int32_t w = o >> 6, b = o & 63;
  return b == 0 ? words[w] : words[w] >> b | words[w + 1] << (64 - b);
}

inline uint64_t LowBits64(int32_t k) { return k >= 64 ? ~uint64_t{0} : (uint64_t{1} << k) - 1; }

// How many of the bytes from the walk's position on, given as masks of its
// escapes and of its CR LF pairs (k at most 64), take no break decision from
// column on. *escapes gets the escapes among them. Returns 0 where more
// than a few escapes would need counting one by one.
inline int32_t SparseFree(uint64_t escape, uint64_t pair, int32_t column, uint64_t* escapes) {
  int32_t k = pair == 0 ? 64 : __builtin_ctzll(pair);
  uint64_t within = escape & LowBits64(k);
  if (Popcount64(within) > 3) return 0;
  int32_t at = 0;  // bytes taken so far; column stands before byte `at`
  while (within != 0) {
    const int32_t next = __builtin_ctzll(within);
    if (column + (next - at) >= kEscapeBreakColumn) break;  // the literals reach 68 first
    column += next - at + 3;
    at = next + 1;
    within &= within - 1;
    if (column >= kEscapeBreakColumn) {
      k = at;
      break;
    }
  }
  if (column < kEscapeBreakColumn && k > at + (kEscapeBreakColumn - column)) {
    k = at + (kEscapeBreakColumn - column);
  }
  *escapes = escape & LowBits64(k);
  return k;
}

// The walk in chunks of 512 bytes: the masks of a chunk (and of the 64
// bytes after it, for stretches that run on) are made before the walk
// through it, so the vector work never waits for the walk's position.
template <class Simd, class Sink>
[[gnu::always_inline]] inline void QpEncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  constexpr int32_t kChunkWords = 8;
  constexpr int32_t kChunk = 64 * kChunkWords;
  int32_t column = 0;  // at the top of the loop always below kLineLimit
  int32_t i = 0;
  // The masks cover the chunk and 64 bytes more, and read one byte beyond.
  while (length - i > kChunk + 64) {
    const int32_t base = i;
    uint64_t escape[kChunkWords + 1], pair[kChunkWords + 1];
    for (int32_t w = 0; w <= kChunkWords; ++w) {
      Simd::Classify64(p + base + 64 * w, &escape[w], &pair[w]);
    }
    while (i < base + kChunk) {
      const uint64_t pairs = MaskWindow(pair, i - base);
      if (column < kEscapeBreakColumn && (pairs & 1) == 0) {
        uint64_t escapes = 0;
        int32_t k = SparseFree(MaskWindow(escape, i - base), pairs, column, &escapes);
        if (k == 0) {
          uint32_t some = 0;
          k = Simd::Free(p + i, kEscapeBreakColumn - column, &some);
          escapes = some;
        }
        // Below column 68 a literal ends at 68 at most and an escape at 70:
        // no soft break falls inside the stretch or right after it.
        out.EscapedRun(p + i, k, escapes);
        column += k + 2 * Popcount64(escapes);
        i += k;
        continue;
      }
      EncodeQuotedPrintableStep(p, length, i, column, out);
    }
  }
  while (i < length) {
    if (column < kEscapeBreakColumn && length - i > Simd::kBlock) {
      uint32_t escapes = 0;
      const int32_t k = Simd::Free(p + i, kEscapeBreakColumn - column, &escapes);
      if (k > 0) {
        out.EscapedRun(p + i, k, escapes);
        column += k + 2 * Popcount(escapes);
        i += k;
        if (k == Simd::kBlock) continue;
      }
    }
    EncodeQuotedPrintableStep(p, length, i, column, out);
  }
}

// Blocks at fixed steps, so that no load waits for the walk: in a block
// whose "=" are all escapes or soft breaks with their places known, and
// whose spaces and tabs are all written (none stands before another, a CR
// or an LF), the walk's result is the block less the soft breaks and the
// escapes' places, each escape's "=" becoming its byte. carry is the places
// of the block's last "=" that lie in the next block. Any other block goes by
// stretches up to the next stop, each stop taken by the scalar step.
template <class Simd, class Sink>
[[gnu::always_inline]] inline void QpDecodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  constexpr int32_t kBlock = Simd::kBlock;
  int32_t i = 0;
  uint32_t carry = 0;
  while (length - i >= kBlock + 2) {
    DecodeBlockMasks m;
    Simd::DecodeMasks(p + i, &m);
    const uint32_t starts = m.equals & ~carry;
    if ((starts | carry | m.heldBlanks) == 0) {
      out.Block(p + i);
      i += kBlock;
      continue;
    }
    // "=" CR LF drops three bytes, "=" CR and "=" LF two; an escape keeps
    // its "=" as the byte and drops its two places.
    const uint32_t softLong = starts & m.crNext & m.lfAfter;
    const uint32_t softShort = starts & ((m.crNext & ~m.lfAfter) | m.lfNext);
    const uint32_t escapes = starts & ~(m.crNext | m.lfNext);
    const uint64_t places = uint64_t{starts} << 1 | uint64_t{escapes | softLong} << 2;
    if ((places & starts) == 0 && (m.heldBlanks & ~(static_cast<uint32_t>(places) | carry)) == 0) {
      const uint32_t dropped = static_cast<uint32_t>(places) | carry | softLong | softShort;
      out.DecodedBlock(p + i, ~dropped & LowBits(kBlock), '=');
      carry = static_cast<uint32_t>(places >> kBlock);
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
int32_t QpEncodeCount(const uint8_t* p, int32_t length) {
  QpCountSink<Simd> sink;
  QpEncodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.n);
}

template <class Simd>
void QpEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpWriteSink<Simd> sink{q, q + n};
  QpEncodeWalk<Simd>(p, length, sink);
}

template <class Simd>
int32_t QpDecodeCount(const uint8_t* p, int32_t length) {
  QpCountSink<Simd> sink;
  QpDecodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.n);
}

template <class Simd>
void QpDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpWriteSink<Simd> sink{q, q + n};
  QpDecodeWalk<Simd>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
