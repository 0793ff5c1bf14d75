// The URL-component walks of the vector kernels, written once over a vector
// layer S (simd_ssse3.h, simd_avx2.h): UrlBlocks<S> gives the block
// operations. The decoder's passes are one walk over two sinks; the
// encoder's count needs only the blocks' masks, and its writer follows them.
//
// Internal linkage throughout, as in the layers. Include it only from kernel
// files compiled with at least SSSE3, after their layer.
#ifndef KOVA_CODECS_URL_COMPONENT_SIMD_H
#define KOVA_CODECS_URL_COMPONENT_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "url_component.h"

namespace kova {
namespace {

// Membership in UrlSafeSet by the two nibbles of a byte: a member's high
// nibble picks a row bit, its low nibble must have that bit too. Rows 4 and
// 6 (the letters A to O and a to o) share one bit; high nibbles 8 to F pick
// none, so no byte from 0x80 up is a member.
struct NibbleRows {
  alignas(16) uint8_t low[16];
  alignas(16) uint8_t high[16];
};
constexpr NibbleRows BuildUrlSafeRows() {
  NibbleRows rows{};
  for (int n = 0; n < 16; ++n) {
    uint8_t bits = 0;
    if (n == 0xD || n == 0xE) bits |= 1;  // "-" "."
    if (n <= 9) bits |= 2;                // "0" to "9"
    if (n >= 1) bits |= 4;                // "A" to "O", "a" to "o"
    if (n <= 0xA || n == 0xF) bits |= 8;  // "P" to "Z", "_"
    if (n <= 0xA) bits |= 16;             // "p" to "z"
    rows.low[n] = bits;
  }
  rows.high[2] = 1;
  rows.high[3] = 2;
  rows.high[4] = 4;
  rows.high[5] = 8;
  rows.high[6] = 4;
  rows.high[7] = 16;
  return rows;
}
constexpr NibbleRows kUrlSafeRows = BuildUrlSafeRows();

// A byte tallies at most 255.
constexpr int32_t kMaxTallyBlocks = 255;

// The block operations of the URL walks:
//   kBlock                  the bytes one operation takes
//   Load(s), Store(q, v)    one block
//   Outside(v)              bit k set where byte k of v is not in UrlSafeSet
//   Escape(v, outside, q)   the block v with those bytes as escapes at q, as
//                           ExpandEscapeBlock in escape_simd.h
//   CountOutside(s, blocks) the bytes not in UrlSafeSet in those blocks
//   Percents(s)             bit k set where s[k] is "%"
//   LonePercents(s, blocks, count)
//                           the "%" in those blocks, unless one lies in the
//                           two bytes after another
//   Copy(q, s)              stores the kBlock bytes at s to q
//   Decode(s, keep, lead, q)
//                           as DecodeEscapes in escape_simd.h
template <class S>
struct UrlBlocks {
  using V = typename S::V;
  static constexpr int32_t kBlock = S::kBlock;

  static V Load(const uint8_t* s) { return S::Load(s); }
  static void Store(uint8_t* q, V v) { S::Store(q, v); }
  // All ones in each byte of v not in UrlSafeSet, else 0.
  static V OutsideBytes(V v) {
    const auto low = S::Shuffle(S::Table(kUrlSafeRows.low), S::And(v, S::Splat(0x0F)));
    const auto high = S::Shuffle(S::Table(kUrlSafeRows.high), S::HighNibbles(v));
    return S::Eq(S::And(low, high), S::Splat(0));
  }
  static uint32_t Outside(V v) { return S::Mask(OutsideBytes(v)); }
  // The bytes not in UrlSafeSet in `blocks` blocks from s on (1 to
  // kMaxTallyBlocks): a byte tallies each place's.
  static uint32_t CountOutside(const uint8_t* s, int32_t blocks) {
    auto tally = S::Splat(0);
    for (const uint8_t* const end = s + blocks * kBlock; s != end; s += kBlock) {
      tally = S::Sub(tally, OutsideBytes(S::Load(s)));
    }
    return S::SumBytes(tally);
  }
  [[gnu::always_inline]] static uint8_t* Escape(V v, uint32_t outside, uint8_t* q) {
    return ExpandEscapeBlock<S>(v, outside, '%', q);
  }
  static uint32_t Percents(const uint8_t* s) { return S::Mask(S::Eq(S::Load(s), '%')); }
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
    if (S::Mask(close) != 0) return false;
    count += S::SumBytes(tally);
    return true;
  }
  static void Copy(uint8_t* q, const uint8_t* s) { S::Store(q, S::Load(s)); }
  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes<S>(s, keep, lead, q);
  }
};

// --- URL walks ----------------------------------------------------------------
// The kernels' walks take whole blocks at a time; the counting sink adds up
// what the writing sink writes for each operation, so both passes still
// make one walk. The writer knows where its n bytes end, so vector stores
// that run past what they write stay inside them.

template <class Simd>
struct UrlCountSink {
  int64_t n = 0;
  void Byte(uint8_t) { ++n; }
  void Block(const uint8_t*) { n += Simd::kBlock; }
  static constexpr bool HasRoom() { return true; }
  template <bool>
  void DecodedBlock(const uint8_t*, uint32_t keep) {
    n += Popcount(keep);
  }
};

template <class Simd>
struct UrlWriteSink {
  uint8_t* q;
  const uint8_t* end;
  void Byte(uint8_t b) { *q++ = b; }
  void Block(const uint8_t* s) {
    Simd::Copy(q, s);
    q += Simd::kBlock;
  }
  bool HasRoom() const { return end - q >= Simd::kBlock; }
  // A decoded block stores a whole block from q on, so within the last
  // bytes it goes through a scratch block.
  template <bool kWithin>
  void DecodedBlock(const uint8_t* s, uint32_t keep) {
    q = kWithin ? DecodeBlockWithin<Simd>(s, keep, '%', q, end) : Simd::Decode(s, keep, '%', q);
  }
};

// The decoder's blocks from s on, where `carry` marks the digits there of an
// escape begun before it, while each block's escapes have both digits inside
// the input and, unless kWithin, while the writer has room for a block's
// whole store. Blocks follow one another at fixed steps, so no load waits
// for the block before; what passes from one to the next is the carry,
// which the block's own "%" give when none lies in the digits of another.
template <class Simd, bool kWithin, class Sink>
[[gnu::always_inline]] inline void UrlDecodeBlocks(const uint8_t*& s, const uint8_t* const end,
                                                   uint32_t& carry, Sink& out) {
  constexpr int32_t kBlock = Simd::kBlock;
  if (end - s < kBlock + 2) return;
  const uint8_t* const last = end - (kBlock + 2);  // where the last block may begin
  for (; s <= last && (kWithin || out.HasRoom()); s += kBlock) {
    const uint32_t percents = Simd::Percents(s);
    if ((percents | carry) == 0) {
      out.Block(s);
      continue;
    }
    // The digits of the escapes begun before the block and within it, and
    // those past its end (the next block's carry): 32-bit masks on every
    // target, from the raw "%" masks while no "%" lies among digits.
    const uint32_t digits = percents << 1 | percents << 2 | carry;
    if ((digits & percents) == 0) {
      out.template DecodedBlock<kWithin>(s, ~digits & LowBits(kBlock));
      carry = percents >> (kBlock - 1) | percents >> (kBlock - 2);
      continue;
    }
    // A "%" among the digits of another starts no escape: escape by escape.
    const uint8_t* at = s + Popcount(carry);
    while (at < s + kBlock) {
      if (*at == '%') {
        out.Byte(static_cast<uint8_t>(HexDigitValue(at[1]) << 4 | HexDigitValue(at[2])));
        at += 3;
      } else {
        out.Byte(*at++);
      }
    }
    carry = LowBits(static_cast<int32_t>(at - (s + kBlock)));
  }
}

// The decoder walk from the block at s on, carry as above: the blocks, those
// close to the end of the writer's bytes each within them, then the scalar
// walk for the rest. The check of the room left is one per block, and the
// loop of the many blocks makes no call, which would make a 32-bit build keep
// its vectors on the stack.
template <class Simd, class Sink>
void UrlDecodeWalkFrom(const uint8_t* s, const uint8_t* const end, uint32_t carry, Sink& out) {
  UrlDecodeBlocks<Simd, false>(s, end, carry, out);
  UrlDecodeBlocks<Simd, true>(s, end, carry, out);
  // The last bytes as the scalar walk takes them, cut-off escapes included.
  s += Popcount(carry);
  while (s < end) {
    if (*s != '%') {
      out.Byte(*s++);
      continue;
    }
    const ptrdiff_t after = end - s - 1;  // bytes after the "%"
    const uint8_t high = after >= 1 ? HexDigitValue(s[1]) : 0;
    const uint8_t low = after >= 2 ? HexDigitValue(s[2]) : 0;
    out.Byte(static_cast<uint8_t>((high << 4) | low));
    s = after >= 2 ? s + 3 : end;
  }
}

// Every byte outside UrlSafeSet takes two bytes more: the count needs no
// walk, only the blocks' membership, tallied as vectors for chunks of blocks
// and in 32 bits across them (at most `length` bytes are outside), with the
// 64-bit total formed once.
template <class Simd>
int32_t UrlEncodeCount(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  uint32_t outside = 0;
  while (end - s >= Simd::kBlock) {
    const ptrdiff_t whole = (end - s) / Simd::kBlock;
    const int32_t blocks = whole < kMaxTallyBlocks ? static_cast<int32_t>(whole) : kMaxTallyBlocks;
    outside += Simd::CountOutside(s, blocks);
    s += blocks * Simd::kBlock;
  }
  for (; s < end; ++s) outside += 1u - UrlSafeSet[*s];
  return FitResultLength(int64_t{length} + 2 * int64_t{outside});
}

// Blocks go out whole or by expansion, with one check of the room left per
// block: within a block nothing is checked, and no call can make a 32-bit
// build keep its vectors on the stack. The last blocks, close to the end of
// the n bytes, go through a scratch block; the last bytes one by one.
template <class Simd>
void UrlEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  if (length <= 0) return;
  constexpr int32_t kBlock = Simd::kBlock;
  constexpr int32_t kReach = kEscapeBlockReach<kBlock>;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  const uint8_t* const qEnd = q + n;
  // Where the last whole block begins, if any does.
  const uint8_t* const last = length >= kBlock ? end - kBlock : nullptr;
  for (; last != nullptr && s <= last && qEnd - q >= kReach; s += kBlock) {
    const auto v = Simd::Load(s);
    const uint32_t outside = Simd::Outside(v);
    if (outside == 0) {
      Simd::Store(q, v);
      q += kBlock;
    } else {
      q = Simd::Escape(v, outside, q);
    }
  }
  for (; end - s >= kBlock; s += kBlock) {
    uint8_t scratch[kReach];
    const auto v = Simd::Load(s);
    const int32_t k = static_cast<int32_t>(Simd::Escape(v, Simd::Outside(v), scratch) - scratch);
    CopyBytes(q, scratch, k);
    q += k;
  }
  for (; s < end; ++s) {
    if (UrlSafeSet[*s] != 0) {
      *q++ = *s;
    } else {
      WriteEscape(q, '%', *s);
      q += 3;
    }
  }
}

// While no "%" lies in the two digits after another, every "%" starts an
// escape, and the blocks give their length less two bytes for each: a count
// with no state across blocks, tallied in 32 bits (a decoder's result never
// exceeds its input). Chunks of blocks are tallied as vectors; from the
// first chunk with a "%" so close to another, blocks by their raw "%" masks,
// and from the first block where that fails, the walk counts exactly, from
// the state the blocks left.
template <class Simd>
int32_t UrlDecodeCount(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  constexpr int32_t kBlock = Simd::kBlock;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  uint32_t escapes = 0;
  // Chunks first, each in one vector pass without a branch per block.
  while (end - s >= kBlock + 2) {
    const ptrdiff_t whole = (end - s - 2) / kBlock;
    const int32_t blocks = whole < kMaxTallyBlocks ? static_cast<int32_t>(whole) : kMaxTallyBlocks;
    uint32_t percents = 0;
    if (!Simd::LonePercents(s, blocks, percents)) break;
    escapes += percents;
    s += blocks * kBlock;
  }
  // The digits of an escape begun in the last two bytes before s.
  const ptrdiff_t before = s - p;
  uint32_t carry = 0;
  if (before >= 1 && s[-1] == '%') carry = 3;
  if (before >= 2 && s[-2] == '%') carry = 1;
  for (; end - s >= kBlock + 2; s += kBlock) {
    const uint32_t percents = Simd::Percents(s);
    if ((percents & (percents << 1 | percents << 2 | carry)) != 0) break;
    escapes += Popcount(percents);
    carry = percents >> (kBlock - 1) | percents >> (kBlock - 2);
  }
  // The digits the carry marks lie past s, and the walk skips them.
  UrlCountSink<Simd> sink;
  sink.n = static_cast<int32_t>(s - p) - 2 * static_cast<int32_t>(escapes) + Popcount(carry);
  UrlDecodeWalkFrom<Simd>(s, end, carry, sink);
  return FitResultLength(sink.n);
}

template <class Simd>
void UrlDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  if (length <= 0) return;
  UrlWriteSink<Simd> sink{q, q + n};
  UrlDecodeWalkFrom<Simd>(p, p + length, 0, sink);
}

}  // namespace
}  // namespace kova

#endif
