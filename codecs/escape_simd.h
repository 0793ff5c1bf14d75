// Pieces the vector kernels of both escape codecs share: the expansion of
// bytes into "lead, high digit, low digit" escapes, the decoding and
// compaction of escaped blocks, and short copies without a call. Written
// over a vector layer S (kernels/simd_<set>.h) where the width matters.
//
// Internal linkage throughout, as in the layers: each kernel file compiles
// its own copy, after its layer.
#ifndef KOVA_CODECS_ESCAPE_SIMD_H
#define KOVA_CODECS_ESCAPE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <utility>

#include "escape_rows.h"
#include "kernels/bit_scan.h"
#include "kernels/cpu_features.h"
#include "nibble_classes.h"
#include "sinks.h"

namespace kova {
namespace {

inline int32_t Popcount(uint32_t x) {
#if defined(__POPCNT__)
  return __builtin_popcount(x);
#else
  // Without the instruction the builtin is a library call.
  x = x - ((x >> 1) & 0x55555555u);
  x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0Fu;
  return static_cast<int32_t>((x * 0x01010101u) >> 24);
#endif
}

inline int32_t Popcount(uint64_t x) {
  return Popcount(static_cast<uint32_t>(x)) + Popcount(static_cast<uint32_t>(x >> 32));
}

// The k lowest bits of a Mask set, for k from 0 to its width.
template <class Mask = uint32_t>
constexpr Mask LowBits(int32_t k) {
  constexpr int32_t kBits = 8 * sizeof(Mask);
  return k >= kBits ? ~Mask{0} : (Mask{1} << k) - 1;
}

// Blocks a vector of byte tallies can count before a byte could wrap.
constexpr int32_t kMaxTallyBlocks = 255;

// The four groups of each 16-byte lane of v, laid out for kEscapePairRows:
// groups[j] holds, in each lane, bytes 4j to 4j + 3 of that lane, their high
// and low digits and the lead. lowNibbles and highNibbles are v's nibbles.
template <class S>
inline void BuildEscapeGroups(typename S::V v, typename S::V lowNibbles, typename S::V highNibbles,
                              uint8_t lead, typename S::V groups[4]) {
  const auto digits = S::Table(kUpperHexDigits);
  const auto high = S::Shuffle(digits, highNibbles);
  const auto low = S::Shuffle(digits, lowNibbles);
  const auto leads = S::Splat(lead);
  const auto bytesHigh01 = S::UnpackLow32(v, high);  // b0-3 h0-3 b4-7 h4-7
  const auto lowLead01 = S::UnpackLow32(low, leads);
  const auto bytesHigh23 = S::UnpackHigh32(v, high);
  const auto lowLead23 = S::UnpackHigh32(low, leads);
  groups[0] = S::UnpackLow64(bytesHigh01, lowLead01);
  groups[1] = S::UnpackHigh64(bytesHigh01, lowLead01);
  groups[2] = S::UnpackLow64(bytesHigh23, lowLead23);
  groups[3] = S::UnpackHigh64(bytesHigh23, lowLead23);
}

// The bytes up to which ExpandEscapeBlock may store past q for a block of
// kBlock bytes: its last group begins after at most kBlock - 4 escapes and
// stores 16 bytes.
template <int32_t kBlock>
constexpr int32_t kEscapeBlockReach = 3 * (kBlock - 4) + 16;

// The block v of layer S, those of its bytes whose bits are set in `escape`
// as lead and two upper-case digits, the others as themselves, at q; stores
// up to kEscapeBlockReach bytes from q on, the ones past the text being
// garbage. Returns the end of the text. No bound to check within a block:
// the caller checks its room once.
template <class S>
[[gnu::always_inline]] inline uint8_t* ExpandEscapeBlock(typename S::V v, typename S::Mask escape,
                                                         uint8_t lead, uint8_t* q) {
  typename S::V groups[4];
  BuildEscapeGroups<S>(v, S::And(v, S::Splat(0x0F)), S::HighNibbles(v), lead, groups);
  // Two groups a row: their shuffles and stores, and one step of q.
  const auto put = [&]<int32_t kLane>(int32_t j) {
    const uint8_t* const row = kEscapePairRows.rows[(escape >> (16 * kLane + 4 * j)) & 0xFF];
    S::template StoreLaneShuffled<kLane>(q, groups[j], row);
    S::template StoreLaneShuffled<kLane>(q + row[kEscapeLengthAt], groups[j + 1], row + 16);
    q += row[16 + kEscapeLengthAt];
  };
  // Lane by lane, in order.
  [&]<int32_t... kLane>(std::integer_sequence<int32_t, kLane...>) {
    ((put.template operator()<kLane>(0), put.template operator()<kLane>(2)), ...);
  }
  (std::make_integer_sequence<int32_t, S::kBlock / 16>());
  return q;
}

// The values of the hexadecimal digits by their distance from "0", and of
// the letters by theirs from "a"; 0 for the other distances up to 15.
struct HexDigitRows {
  alignas(16) uint8_t fromZero[16];
  alignas(16) uint8_t fromA[16];
};
constexpr HexDigitRows kHexDigitRows = {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0},
                                        {10, 11, 12, 13, 14, 15, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

// HexValues's lookups against HexDigitValue, over all 256 bytes: each
// distance is pushed past 0x80 by the saturating add unless it is below 16.
constexpr bool HexRowsMatchDigits() {
  for (int32_t b = 0; b < 256; ++b) {
    const auto index = [](int32_t distance) {
      const int32_t d = (distance & 0xFF) + 0x70;
      return static_cast<uint8_t>(d > 0xFF ? 0xFF : d);
    };
    const uint8_t value = ShuffleLookUp(kHexDigitRows.fromZero, index(b - '0')) |
                          ShuffleLookUp(kHexDigitRows.fromA, index((b | 0x20) - 'a'));
    if (value != HexDigitValue(static_cast<uint8_t>(b))) return false;
  }
  return true;
}
static_assert(HexRowsMatchDigits(), "the digit rows give HexDigitValue");

// The value of each byte as a hexadecimal digit; 0 for any other byte. A
// byte's distance from "0", and from "a" once made lower-case, each look up
// its row; adding 0x70 with saturation sends every distance of 16 or more
// to 0x80 or above, which the shuffle turns into 0.
template <class S>
inline typename S::V HexValues(typename S::V v) {
  const auto past = S::Splat(0x70);
  const auto fromZero = S::AddSaturated(S::Sub(v, S::Splat('0')), past);
  const auto fromA = S::AddSaturated(S::Sub(S::Or(v, S::Splat(0x20)), S::Splat('a')), past);
  return S::Or(S::Shuffle(S::Table(kHexDigitRows.fromZero), fromZero),
               S::Shuffle(S::Table(kHexDigitRows.fromA), fromA));
}

// HexDigitValue of every byte, for the one digit a block takes alone.
struct HexValueTable {
  uint8_t value[256];
};
constexpr HexValueTable BuildHexValueTable() {
  HexValueTable t{};
  for (int c = 0; c < 256; ++c) t.value[c] = HexDigitValue(static_cast<uint8_t>(c));
  return t;
}
constexpr HexValueTable kHexValueTable = BuildHexValueTable();

// The block at s with each `lead` replaced by the byte that the two after
// it give as digits, the ones whose bits are set in keep, in order, at q;
// stores a block from q on. Returns q past them. Reads s[0] to s[kBlock + 1].
// The low digits' values are those of the block at s + 2; the high digits'
// the same one byte on, with s[1]'s value taken alone, or, with
// kHighByLoad, those of the block at s + 1: more vector work, but no
// general register for the byte, which a 32-bit build of the
// quoted-printable walk lacks (there it is the faster way; in the URL walk,
// and on a 64-bit target, it is not).
template <class S, bool kHighByLoad = false>
inline uint8_t* DecodeEscapes(const uint8_t* s, typename S::Mask keep, uint8_t lead, uint8_t* q) {
  const auto v = S::Load(s);
  const auto low = HexValues<S>(S::Load(s + 2));
  const auto high =
      kHighByLoad ? HexValues<S>(S::Load(s + 1)) : S::ShiftInByte(low, kHexValueTable.value[s[1]]);
  const auto value = S::Or(S::ShiftNibbleUp(high), low);
  return S::Compact(S::Blend(v, value, S::Eq(v, lead)), keep, q);
}

// DecodedBlock of a writer that must not store past `end`: B::Decode (the
// codec's DecodeEscapes over its layer) stores a whole block, so close to
// `end` the block goes through a scratch block. Returns q past the bytes.
template <class B>
inline uint8_t* DecodeBlockWithin(const uint8_t* s, typename B::Mask keep, uint8_t lead, uint8_t* q,
                                  const uint8_t* end) {
  if (end - q >= B::kBlock) return B::Decode(s, keep, lead, q);
  uint8_t scratch[B::kBlock];
  const size_t k = static_cast<size_t>(B::Decode(s, keep, lead, scratch) - scratch);
  memcpy(q, scratch, k);
  return q + k;
}

// memcpy for the short copies of the walks, without a call: every load and
// store lies inside [s, s + k) and [q, q + k).
template <class S>
inline void CopyBytes(uint8_t* q, const uint8_t* s, int32_t k) {
  if (k >= 16) {
    for (int32_t j = 0; j < k - 16; j += 16) S::Copy16(q + j, s + j);
    S::Copy16(q + k - 16, s + k - 16);
  } else if (k >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + k - 8, 8);
    memcpy(q, &a, 8);
    memcpy(q + k - 8, &b, 8);
  } else if (k >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + k - 4, 4);
    memcpy(q, &a, 4);
    memcpy(q + k - 4, &b, 4);
  } else if (k > 0) {
    const uint8_t first = s[0], middle = s[k / 2], last = s[k - 1];
    q[0] = first;
    q[k / 2] = middle;
    q[k - 1] = last;
  }
}

}  // namespace
}  // namespace kova

#endif
