// The URL-component decoder of the vector kernels, written once over a
// vector layer S (kernels/simd_<set>.h): one walk over two sinks, so both
// passes take the same decision at every position. The counting pass first
// goes as far as it can on the blocks' "%" masks alone, then walks.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_URL_COMPONENT_DECODE_SIMD_H
#define KOVA_CODECS_URL_COMPONENT_DECODE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "url_component.h"

namespace kova {
namespace {

// The block operations of the decoder over a layer.
template <class Layer>
struct UrlDecodeBlocks {
  using S = Layer;
  using V = typename S::V;
  using Mask = typename S::Mask;
  static constexpr int32_t kBlock = S::kBlock;

  // Bit k set where s[k] is "%".
  static Mask Percents(const uint8_t* s) { return S::MaskOf(S::Eq(S::Load(s), '%')); }
  // The "%" in `blocks` blocks from s on (1 to kMaxTallyBlocks), added to
  // `count`, unless one of them lies within the two bytes after another:
  // false then, and count as it was. A byte tallies each place's "%".
  // Reads s[0] to s[blocks * kBlock + 1].
  static bool LonePercents(const uint8_t* s, int32_t blocks, uint32_t& count) {
    auto tally = S::Splat(0);
    auto close = S::Splat(0);
    for (const uint8_t* const end = s + blocks * kBlock; s != end; s += kBlock) {
      const auto percent = S::Eq(S::Load(s), '%');
      const auto follows = S::Or(S::Eq(S::Load(s + 1), '%'), S::Eq(S::Load(s + 2), '%'));
      close = S::Or(close, S::And(percent, follows));
      tally = S::Sub(tally, percent);
    }
    if (S::MaskOf(close) != 0) return false;
    count += S::SumBytes(tally);
    return true;
  }
  // Stores the kBlock bytes at s to q.
  static void Copy(uint8_t* q, const uint8_t* s) { S::Store(q, S::Load(s)); }
  // As DecodeEscapes in escape_simd.h.
  static uint8_t* Decode(const uint8_t* s, Mask keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes<S>(s, keep, lead, q);
  }
};

// The walk takes whole blocks at a time; the counting sink adds up what the
// writing sink writes for each operation, so both passes still make one
// walk. The writer knows where its n bytes end, so vector stores that run
// past what they write stay inside them.
template <class B>
struct UrlCountSink {
  int64_t n = 0;
  void Byte(uint8_t) { ++n; }
  void Block(const uint8_t*) { n += B::kBlock; }
  static constexpr bool HasRoom() { return true; }
  template <bool>
  void DecodedBlock(const uint8_t*, typename B::Mask keep) {
    n += Popcount(keep);
  }
};

template <class B>
struct UrlWriteSink {
  uint8_t* q;
  const uint8_t* end;
  void Byte(uint8_t b) { *q++ = b; }
  void Block(const uint8_t* s) {
    B::Copy(q, s);
    q += B::kBlock;
  }
  bool HasRoom() const { return end - q >= B::kBlock; }
  // A decoded block stores a whole block from q on, so within the last
  // bytes it goes through a scratch block.
  template <bool kWithin>
  void DecodedBlock(const uint8_t* s, typename B::Mask keep) {
    q = kWithin ? DecodeBlockWithin<B>(s, keep, '%', q, end) : B::Decode(s, keep, '%', q);
  }
};

// The decoder's blocks from s on, where `carry` marks the digits there of an
// escape begun before it, while each block's escapes have both digits inside
// the input and, unless kWithin, while the writer has room for a block's
// whole store. Blocks follow one another at fixed steps, so no load waits
// for the block before; what passes from one to the next is the carry,
// which the block's own "%" give when none lies in the digits of another.
template <class S, bool kWithin, class Sink>
[[gnu::always_inline]] inline void UrlDecodeBlockRun(const uint8_t*& s, const uint8_t* const end,
                                                     typename S::Mask& carry, Sink& out) {
  using B = UrlDecodeBlocks<S>;
  using Mask = typename B::Mask;
  constexpr int32_t kBlock = B::kBlock;
  if (end - s < kBlock + 2) return;
  const uint8_t* const last = end - (kBlock + 2);  // where the last block may begin
  for (; s <= last && (kWithin || out.HasRoom()); s += kBlock) {
    const Mask percents = B::Percents(s);
    if ((percents | carry) == 0) {
      out.Block(s);
      continue;
    }
    // The digits of the escapes begun before the block and within it, and
    // those past its end (the next block's carry), in the layer's masks,
    // from the raw "%" masks while no "%" lies among digits.
    const Mask digits = percents << 1 | percents << 2 | carry;
    if ((digits & percents) == 0) {
      out.template DecodedBlock<kWithin>(s, ~digits & LowBits<Mask>(kBlock));
      carry = percents >> (kBlock - 1) | percents >> (kBlock - 2);
      continue;
    }
    // A "%" among the digits of another starts no escape: escape by escape.
    const uint8_t* at = s + Popcount(carry);
    while (at < s + kBlock) {
      if (*at == '%') {
        out.Byte(UrlEscapeValue(at));  // both digits inside: s + kBlock + 2 <= end
        at += 3;
      } else {
        out.Byte(*at++);
      }
    }
    carry = LowBits<Mask>(static_cast<int32_t>(at - (s + kBlock)));
  }
}

// The decoder walk from the block at s on, carry as above: the blocks, those
// close to the end of the writer's bytes each within them, then the scalar
// walk for the rest. The check of the room left is one per block, and the
// loop of the many blocks makes no call, which would make a 32-bit build keep
// its vectors on the stack.
template <class S, class Sink>
void UrlDecodeWalkFrom(const uint8_t* s, const uint8_t* const end, typename S::Mask carry,
                       Sink& out) {
  UrlDecodeBlockRun<S, false>(s, end, carry, out);
  UrlDecodeBlockRun<S, true>(s, end, carry, out);
  // The last bytes as the scalar walk takes them, cut-off escapes included.
  s += Popcount(carry);
  while (s < end) {
    if (*s != '%') {
      out.Byte(*s++);
      continue;
    }
    uint8_t value;
    s = DecodeUrlEscape(s, end, &value);
    out.Byte(value);
  }
}

// While no "%" lies in the two digits after another, every "%" starts an
// escape, and the blocks give their length less two bytes for each: a count
// with no state across blocks, tallied in 32 bits (a decoder's result never
// exceeds its input). Chunks of blocks are tallied as vectors; from the
// first chunk with a "%" so close to another, blocks by their raw "%" masks,
// and from the first block where that fails, the walk counts exactly, from
// the state the blocks left.
template <class S>
KOVA_KERNEL_ENTRY int32_t UrlComponentDecodeCountVector(const uint8_t* p, int32_t length, int32_t) {
  using B = UrlDecodeBlocks<S>;
  using Mask = typename B::Mask;
  if (length <= 0) return 0;
  constexpr int32_t kBlock = B::kBlock;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  uint32_t escapes = 0;
  // Chunks first, each in one vector pass without a branch per block.
  while (end - s >= kBlock + 2) {
    const ptrdiff_t whole = (end - s - 2) / kBlock;
    const int32_t blocks = whole < kMaxTallyBlocks ? static_cast<int32_t>(whole) : kMaxTallyBlocks;
    uint32_t percents = 0;
    if (!B::LonePercents(s, blocks, percents)) break;
    escapes += percents;
    s += blocks * kBlock;
  }
  // The digits of an escape begun in the last two bytes before s.
  const ptrdiff_t before = s - p;
  Mask carry = 0;
  if (before >= 1 && s[-1] == '%') carry = 3;
  if (before >= 2 && s[-2] == '%') carry = 1;
  for (; end - s >= kBlock + 2; s += kBlock) {
    const Mask percents = B::Percents(s);
    if ((percents & (percents << 1 | percents << 2 | carry)) != 0) break;
    escapes += Popcount(percents);
    carry = percents >> (kBlock - 1) | percents >> (kBlock - 2);
  }
  // The digits the carry marks lie past s, and the walk skips them.
  UrlCountSink<B> sink;
  sink.n = static_cast<int32_t>(s - p) - 2 * static_cast<int32_t>(escapes) + Popcount(carry);
  UrlDecodeWalkFrom<S>(s, end, carry, sink);
  return FitResultLength(sink.n);
}

template <class S>
KOVA_KERNEL_ENTRY void UrlComponentDecodeWriteVector(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n, int32_t) {
  if (length <= 0) return;
  UrlWriteSink<UrlDecodeBlocks<S>> sink{q, q + n};
  UrlDecodeWalkFrom<S>(p, p + length, 0, sink);
}

}  // namespace
}  // namespace kova

#endif
