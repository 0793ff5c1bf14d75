// The quoted-printable decoder of the vector kernels, written once over a
// vector layer S (kernels/simd_<set>.h). Blocks go at fixed steps: a clean block is
// copied, a block whose every decision the masks settle is decoded and
// compacted in one piece, and any other block by stretches and the scalar
// walk's own steps (quoted_printable_walk.h), so every decision is the
// scalar walk's.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_DECODE_SIMD_H
#define KOVA_CODECS_QUOTED_PRINTABLE_DECODE_SIMD_H

#include <stdint.h>

#include "escape_simd.h"
#include "quoted_printable_walk.h"
#include "result_length.h"

namespace kova {
namespace {

// The block operations of the decoder over S. Each reads s[0] to
// s[kBlock + 1] at most, so the walk calls them only where that many bytes
// are left: the byte after a block decides for a space, tab, CR or "=" at
// its end, the two after it for an "=".
template <class Layer>
struct QpDecodeBlocks {
  using S = Layer;
  using V = typename S::V;
  using Mask = typename S::Mask;
  static constexpr int32_t kBlock = S::kBlock;

  static V Blank(V v) { return S::Or(S::Eq(v, ' '), S::Eq(v, '\t')); }

  // Bit k set where s[k] is "=", or a space or tab followed by a space,
  // tab, CR or LF: where a stretch without decisions ends.
  static Mask Stops(const uint8_t* s) {
    const V v = S::Load(s);
    const V next = S::Load(s + 1);
    const V held = S::Or(S::Or(Blank(next), S::Eq(next, '\r')), S::Eq(next, '\n'));
    return S::MaskOf(S::Or(S::Eq(v, '='), S::And(Blank(v), held)));
  }

  // The "=" of the block at s, and in *held its spaces and tabs before a
  // byte up to 0x20 (every one the walk holds, and those before another
  // control byte, which send the block the exact way): both empty is a
  // clean block. Two loads and a few operations, so that a clean block is
  // known before the masks of its line ends are made.
  static Mask Quick(const uint8_t* s, Mask* held) {
    const V v = S::Load(s);
    const V next = S::Load(s + 1);
    const V low = S::Eq(S::MinUnsigned(next, S::Splat(0x20)), next);
    *held = S::MaskOf(S::And(Blank(v), low));
    return S::MaskOf(S::Eq(v, '='));
  }

  // Bit k set where s[k + 1] is CR or LF (an "=" there is a soft break),
  // and in *shortEnd where s[k + 1] is LF, or CR without LF after it (an
  // "=" there drops one follower, not two).
  static Mask LineEndNext(const uint8_t* s, Mask* shortEnd) {
    const V next = S::Load(s + 1);
    const V lf = S::Eq(next, '\n');
    const V cr = S::Eq(next, '\r');
    *shortEnd = S::MaskOf(S::Or(lf, S::AndNot(S::Eq(S::Load(s + 2), '\n'), cr)));
    return S::MaskOf(S::Or(lf, cr));
  }

  static uint8_t* Decode(const uint8_t* s, Mask keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes<S, sizeof(void*) == 4>(s, keep, lead, q);
  }
  static void Copy(uint8_t* q, const uint8_t* s) { S::Store(q, S::Load(s)); }
};

// The counting sink adds up in 32 bits: a decoder's result never exceeds
// its input, so a 32-bit target keeps the count in one register.
template <class B>
struct QpCountSink {
  uint32_t n = 0;
  int64_t Total() const { return n; }
  void Byte(uint8_t) { ++n; }
  void Bytes(const uint8_t*, int32_t k) { n += k; }
  void Block(const uint8_t*) { n += B::kBlock; }
  void Run(const uint8_t*, int32_t k) { n += k; }
  void DecodedBlock(const uint8_t*, typename B::Mask keep) { n += Popcount(keep); }
};

// The writer knows where its n bytes end, so a block store that runs past
// what it writes stays inside them; later writes cover the excess.
template <class B>
struct QpWriteSink {
  uint8_t* q;
  const uint8_t* end;
  void Byte(uint8_t b) { *q++ = b; }
  void Bytes(const uint8_t* s, int32_t k) {
    CopyBytes<typename B::S>(q, s, k);
    q += k;
  }
  void Block(const uint8_t* s) {
    B::Copy(q, s);
    q += B::kBlock;
  }
  // k up to kBlock, with a whole block of input at s.
  void Run(const uint8_t* s, int32_t k) {
    if (end - q >= B::kBlock) {
      B::Copy(q, s);
    } else {
      CopyBytes<typename B::S>(q, s, k);
    }
    q += k;
  }
  void DecodedBlock(const uint8_t* s, typename B::Mask keep) {
    q = DecodeBlockWithin<B>(s, keep, '=', q, end);
  }
};

// The scalar walk's step at s, before end: it looks at positions relative
// to s alone, so the walk keeps no base pointer.
template <class Sink>
[[gnu::always_inline]] inline void QpDecodeStepAt(const uint8_t*& s, const uint8_t* end,
                                                  Sink& out) {
  int32_t k = 0;
  DecodeQuotedPrintableStep(s, static_cast<int32_t>(end - s), k, out);
  s += k;
}

// Blocks at fixed steps through a moving pointer, so that no load waits
// for the walk: in a block whose "=" are all escapes or soft breaks with
// the bytes that follow them known, and whose spaces and tabs are all
// written (none stands before another, a CR or an LF), the walk's result is
// the block less the soft breaks and the escapes' digits, each escape's "="
// becoming its byte. carry marks the followers of the block's last "=" that
// lie in the next block. Any other block goes by stretches up to the next
// stop, each stop taken by the scalar step.
template <class S, class Sink>
[[gnu::always_inline]] inline void QpDecodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  using B = QpDecodeBlocks<S>;
  using Mask = typename B::Mask;
  constexpr int32_t kBlock = B::kBlock;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  Mask carry = 0;
  // Blocks while the two bytes after one are in the input.
  if (length >= kBlock + 2) {
    const uint8_t* const lastBlock = end - (kBlock + 2);
    while (s <= lastBlock) {
      Mask held;
      const Mask equals = B::Quick(s, &held);
      if ((carry | equals | held) == 0) {
        out.Block(s);
        s += kBlock;
        continue;
      }
      Mask shortEnd;
      const Mask lineEnd = B::LineEndNext(s, &shortEnd);
      const Mask starts = equals & ~carry;
      // "=" CR LF drops three bytes, "=" CR and "=" LF two; an escape keeps
      // its "=" as the byte and drops its two digits. The bytes that belong
      // to an "=" after it (its followers) within the block, and those past
      // its end (the next block's carry), in the layer's masks.
      const Mask longs = starts & ~shortEnd;
      const Mask followers = starts << 1 | longs << 2;
      if (((followers & starts) | (held & ~(followers | carry))) == 0) {
        const Mask dropped = followers | carry | (starts & lineEnd);
        out.DecodedBlock(s, ~dropped & LowBits<Mask>(kBlock));
        carry = starts >> (kBlock - 1) | longs >> (kBlock - 2);
        s += kBlock;
        continue;
      }
      // Stretches and steps to the block's end or beyond; the walk then goes
      // on from wherever the last step left it.
      s += Popcount(carry);
      carry = 0;
      const uint8_t* const blockEnd = s + kBlock;
      while (s < blockEnd) {
        if (end - s > kBlock) {
          const Mask stops = B::Stops(s);
          const int32_t k = stops == 0 ? kBlock : LowestBit(stops);
          if (k > 0) {
            out.Run(s, k);
            s += k;
            continue;
          }
        }
        QpDecodeStepAt(s, end, out);
      }
    }
  }
  s += Popcount(carry);
  while (s < end) {
    if (end - s > kBlock) {
      const Mask stops = B::Stops(s);
      if (stops == 0) {
        out.Block(s);
        s += kBlock;
        continue;
      }
      const int32_t k = LowestBit(stops);
      if (k > 0) {
        out.Run(s, k);
        s += k;
      }
    }
    QpDecodeStepAt(s, end, out);
  }
}

template <class S>
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountVector(const uint8_t* p, int32_t length,
                                                           int32_t) {
  QpCountSink<QpDecodeBlocks<S>> sink;
  QpDecodeWalk<S>(p, length, sink);
  return FitResultLength(sink.Total());
}

template <class S>
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteVector(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n, int32_t) {
  QpWriteSink<QpDecodeBlocks<S>> sink{q, q + n};
  QpDecodeWalk<S>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
