// Pieces the vector kernels of both escape codecs share: the expansion of
// bytes into "lead, high digit, low digit" escapes, the decoding and
// compaction of escaped blocks, and short copies without a call. Written
// over a vector layer (simd_ssse3.h, simd_avx2.h) where the width matters.
//
// Internal linkage throughout, as in the layers. Include it only from kernel
// files compiled with at least SSSE3, after their layer.
#ifndef KOVA_CODECS_ESCAPE_SIMD_H
#define KOVA_CODECS_ESCAPE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "simd_ssse3.h"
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

inline int32_t Popcount64(uint64_t x) {
  return Popcount(static_cast<uint32_t>(x)) + Popcount(static_cast<uint32_t>(x >> 32));
}

// The index of the highest bit set in x, x not 0.
inline int32_t HighestBit(uint32_t x) { return 31 - __builtin_clz(x); }

// The k lowest bits set, for k from 0 to 32.
inline uint32_t LowBits(int32_t k) { return k >= 32 ? ~0u : (1u << k) - 1; }

// Expansion of a group of 4 bytes, laid out as b0..b3, high digits h0..h3,
// low digits l0..l3 and the lead: shuffle[m] writes b_j for a clear bit j
// of m and lead, h_j, l_j for a set one; length[m] is 4 + 2 * popcount(m).
struct EscapeShuffles {
  alignas(16) uint8_t shuffle[16][16];
  uint8_t length[16];
};
constexpr EscapeShuffles BuildEscapeShuffles() {
  EscapeShuffles t{};
  for (int m = 0; m < 16; ++m) {
    int k = 0;
    for (int j = 0; j < 4; ++j) {
      if (m & (1 << j)) {
        t.shuffle[m][k++] = 12;
        t.shuffle[m][k++] = static_cast<uint8_t>(4 + j);
        t.shuffle[m][k++] = static_cast<uint8_t>(8 + j);
      } else {
        t.shuffle[m][k++] = static_cast<uint8_t>(j);
      }
    }
    t.length[m] = static_cast<uint8_t>(k);
    while (k < 16) t.shuffle[m][k++] = 0x80;
  }
  return t;
}
constexpr EscapeShuffles kEscapeShuffles = BuildEscapeShuffles();

// The first `count` (1 to 16) of the 16 bytes at s, those whose bits are set
// in `escape` as lead and two upper-case digits, the others as themselves.
// Returns the end of that text; stores up to 64 bytes from q on, the ones
// past the text being garbage for later writes to cover. Reads s[0] to s[15].
inline uint8_t* ExpandEscapes16(const uint8_t* s, uint32_t escape, int32_t count, uint8_t lead,
                                uint8_t* q) {
  const __m128i digits =
      _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i v = Load16(s);
  const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(v, nibble));
  const __m128i leads = _mm_set1_epi8(static_cast<char>(lead));
  const __m128i bytesHigh01 = _mm_unpacklo_epi32(v, high);  // b0-3 h0-3 b4-7 h4-7
  const __m128i lowLead01 = _mm_unpacklo_epi32(low, leads);
  const __m128i bytesHigh23 = _mm_unpackhi_epi32(v, high);
  const __m128i lowLead23 = _mm_unpackhi_epi32(low, leads);
  const __m128i group0 = _mm_unpacklo_epi64(bytesHigh01, lowLead01);
  const __m128i group1 = _mm_unpackhi_epi64(bytesHigh01, lowLead01);
  const __m128i group2 = _mm_unpacklo_epi64(bytesHigh23, lowLead23);
  const __m128i group3 = _mm_unpackhi_epi64(bytesHigh23, lowLead23);
  const auto put = [&](__m128i group, int32_t g) {
    const uint32_t m = (escape >> (4 * g)) & 15;
    Store16(q, _mm_shuffle_epi8(group, Load16(kEscapeShuffles.shuffle[m])));
    // A last group cut by count gives only its first bytes.
    const int32_t past = 4 * g + 4 - count;
    q += kEscapeShuffles.length[m] - (past > 0 ? past + 2 * Popcount(m >> (4 - past)) : 0);
  };
  put(group0, 0);
  if (count > 4) put(group1, 1);
  if (count > 8) put(group2, 2);
  if (count > 12) put(group3, 3);
  return q;
}

// The same, for a writer that must not store past `end`: close to it the
// text goes through a scratch block.
inline uint8_t* ExpandEscapes(const uint8_t* s, uint32_t escape, int32_t count, uint8_t lead,
                              uint8_t* q, const uint8_t* end) {
  if (end - q >= 64) return ExpandEscapes16(s, escape, count, lead, q);
  uint8_t scratch[64];
  const size_t k = static_cast<size_t>(ExpandEscapes16(s, escape, count, lead, scratch) - scratch);
  memcpy(q, scratch, k);
  return q + k;
}

// The value of each byte as a hexadecimal digit; 0 for any other byte.
template <class S>
inline typename S::V HexValues(typename S::V v) {
  const auto digit = S::Sub(v, S::Splat('0'));
  const auto isDigit = S::Eq(S::MinUnsigned(digit, S::Splat(9)), digit);
  const auto letter = S::Sub(S::Or(v, S::Splat(0x20)), S::Splat('a'));
  const auto isLetter = S::Eq(S::MinUnsigned(letter, S::Splat(5)), letter);
  return S::Or(S::And(isDigit, digit), S::And(isLetter, S::Add(letter, S::Splat(10))));
}

// The block at s with each `lead` replaced by the byte that the two after
// it give as digits, the ones whose bits are set in keep, in order, at q;
// stores a block from q on. Returns q past them. Reads s[0] to s[kBlock + 1].
template <class S>
inline uint8_t* DecodeEscapes(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
  const auto v = S::Load(s);
  const auto value =
      S::Or(S::ShiftNibbleUp(HexValues<S>(S::Load(s + 1))), HexValues<S>(S::Load(s + 2)));
  return S::Compact(S::Blend(v, value, S::Eq(v, lead)), keep, q);
}

// DecodedBlock of a writer that must not store past `end`: Blocks::Decode
// (DecodeEscapes over the codec's layer) stores a whole block, so close to
// `end` the block goes through a scratch block. Returns q past the bytes.
template <class Blocks>
inline uint8_t* DecodeBlockWithin(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q,
                                  const uint8_t* end) {
  if (end - q >= Blocks::kBlock) return Blocks::Decode(s, keep, lead, q);
  uint8_t scratch[Blocks::kBlock];
  const size_t k = static_cast<size_t>(Blocks::Decode(s, keep, lead, scratch) - scratch);
  memcpy(q, scratch, k);
  return q + k;
}

// memcpy for the short copies of the walks, without a call: every load and
// store lies inside [s, s + k) and [q, q + k).
inline void CopyBytes(uint8_t* q, const uint8_t* s, int32_t k) {
  if (k >= 16) {
    for (int32_t j = 0; j < k - 16; j += 16) Store16(q + j, Load16(s + j));
    Store16(q + k - 16, Load16(s + k - 16));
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
