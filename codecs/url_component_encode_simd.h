// The URL-component encoder of the vector kernels, written once over a
// vector layer S (kernels/simd_<set>.h). Its count needs only the blocks'
// membership in the safe set; its writer follows the same masks.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_URL_COMPONENT_ENCODE_SIMD_H
#define KOVA_CODECS_URL_COMPONENT_ENCODE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "url_component.h"

namespace kova {
namespace {

// The block operations of the encoder over a layer.
template <class Layer>
struct UrlEncodeBlocks {
  using S = Layer;
  using V = typename S::V;
  using Mask = typename S::Mask;
  static constexpr int32_t kBlock = S::kBlock;

  // All ones in each byte of v outside the safe set, else 0.
  static V OutsideBytes(V v) {
    const auto low = S::Shuffle(S::Table(kUrlSafeRows.low), S::And(v, S::Splat(0x0F)));
    const auto high = S::Shuffle(S::Table(kUrlSafeRows.high), S::HighNibbles(v));
    return S::Eq(S::And(low, high), S::Splat(0));
  }
  // Bit k set where byte k of v is outside the safe set.
  static Mask Outside(V v) { return S::MaskOf(OutsideBytes(v)); }
  // The bytes outside the safe set in `blocks` blocks from s on (1 to
  // kMaxTallyBlocks): a byte tallies each place's.
  static uint32_t CountOutside(const uint8_t* s, int32_t blocks) {
    auto tally = S::Splat(0);
    for (const uint8_t* const end = s + blocks * kBlock; s != end; s += kBlock) {
      tally = S::Sub(tally, OutsideBytes(S::Load(s)));
    }
    return S::SumBytes(tally);
  }
  // The block v with the bytes of `outside` as escapes at q, as
  // ExpandEscapeBlock does.
  [[gnu::always_inline]] static uint8_t* Escape(V v, Mask outside, uint8_t* q) {
    return ExpandEscapeBlock<S>(v, outside, '%', q);
  }
};

// Every byte outside the safe set takes two bytes more: the count needs no
// walk, only the blocks' membership, tallied as vectors for chunks of blocks
// and in 32 bits across them (at most `length` bytes are outside), with the
// 64-bit total formed once.
template <class S>
KOVA_KERNEL_ENTRY int32_t UrlComponentEncodeCountVector(const uint8_t* p, int32_t length, int32_t) {
  using B = UrlEncodeBlocks<S>;
  uint32_t outside = 0;
  if (length <= 0) return 0;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  while (end - s >= B::kBlock) {
    const ptrdiff_t whole = (end - s) / B::kBlock;
    const int32_t blocks = whole < kMaxTallyBlocks ? static_cast<int32_t>(whole) : kMaxTallyBlocks;
    outside += B::CountOutside(s, blocks);
    s += blocks * B::kBlock;
  }
  for (; s < end; ++s) outside += 1u - kUrlSafe.entry[*s];
  return FitResultLength(int64_t{length} + 2 * int64_t{outside});
}

// Blocks go out whole or by expansion, with one check of the room left per
// block: within a block nothing is checked, and no call can make a 32-bit
// build keep its vectors on the stack. The last blocks, close to the end of
// the n bytes, go through a scratch block; the last bytes one by one.
template <class S>
KOVA_KERNEL_ENTRY void UrlComponentEncodeWriteVector(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n, int32_t) {
  using B = UrlEncodeBlocks<S>;
  if (length <= 0) return;
  constexpr int32_t kBlock = B::kBlock;
  constexpr int32_t kReach = kEscapeBlockReach<kBlock>;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  const uint8_t* const qEnd = q + n;
  // Where the last whole block begins, if any does.
  const uint8_t* const last = length >= kBlock ? end - kBlock : nullptr;
  for (; last != nullptr && s <= last && qEnd - q >= kReach; s += kBlock) {
    const auto v = S::Load(s);
    const typename B::Mask outside = B::Outside(v);
    if (outside == 0) {
      S::Store(q, v);
      q += kBlock;
    } else {
      q = B::Escape(v, outside, q);
    }
  }
  for (; end - s >= kBlock; s += kBlock) {
    uint8_t scratch[kReach];
    const auto v = S::Load(s);
    const int32_t k = static_cast<int32_t>(B::Escape(v, B::Outside(v), scratch) - scratch);
    CopyBytes<S>(q, scratch, k);
    q += k;
  }
  for (; s < end; ++s) {
    if (kUrlSafe.entry[*s] != 0) {
      *q++ = *s;
    } else {
      WriteEscape(q, '%', *s);
      q += 3;
    }
  }
}

}  // namespace
}  // namespace kova

#endif
