// Pieces the vector kernels of both escape codecs share: the expansion of
// bytes into "lead, high digit, low digit" escapes, the compaction of kept
// bytes, hexadecimal digit values, and the URL walks with their sinks.
//
// Everything here has internal linkage: each kernel file compiles its own
// copy for its own instruction set, so no out-of-line copy built for one
// set can be picked by the linker for another. The walks take the kernel
// file's block operations as a type, Simd, whose members are:
//   kBlock                  16 or 32, the bytes one block operation takes
//   Outside(s)              bit k set where s[k] is not in UrlSafeSet
//   Percents(s)             bit k set where s[k] is "%"
//   Copy(q, s)              stores the kBlock bytes at s to q
//   Decode(s, keep, lead, q)
//                           the block at s with every lead replaced by the
//                           byte its places s[k+1], s[k+2] give, the bytes
//                           whose bits are set in keep, in order, at q; may
//                           store past them up to q + kBlock; returns q past
//                           them. Reads s[0] to s[kBlock + 1].
// Include it only from kernel files compiled with at least SSSE3.
#ifndef KOVA_CODECS_URL_COMPONENT_SIMD_H
#define KOVA_CODECS_URL_COMPONENT_SIMD_H

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "url_component.h"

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

// The k lowest bits set, for k from 0 to 32.
inline uint32_t LowBits(int32_t k) { return k >= 32 ? ~0u : (1u << k) - 1; }

inline __m128i Load16(const uint8_t* s) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
inline __m128i Load8(const uint8_t* s) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
inline void Store16(uint8_t* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); }
inline void Store8(uint8_t* q, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v); }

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

// Compaction of 8 bytes by a mask: rows[m] lists the positions of the set
// bits of m in order; counts[m] is their number.
struct CompactShuffles {
  alignas(8) uint8_t rows[256][8];
  uint8_t counts[256];
};
constexpr CompactShuffles BuildCompactShuffles() {
  CompactShuffles t{};
  for (int m = 0; m < 256; ++m) {
    int k = 0;
    for (int j = 0; j < 8; ++j) {
      if (m & (1 << j)) t.rows[m][k++] = static_cast<uint8_t>(j);
    }
    t.counts[m] = static_cast<uint8_t>(k);
    while (k < 8) t.rows[m][k++] = 0x80;
  }
  return t;
}
constexpr CompactShuffles kCompactShuffles = BuildCompactShuffles();

// The 16 bytes of v whose bits are set in keep, in order, at q; stores 16
// bytes from q on. Returns q past the kept ones.
inline uint8_t* Compact16(__m128i v, uint32_t keep, uint8_t* q) {
  const uint32_t low = keep & 0xFF, high = (keep >> 8) & 0xFF;
  Store8(q, _mm_shuffle_epi8(v, Load8(kCompactShuffles.rows[low])));
  q += kCompactShuffles.counts[low];
  Store8(q, _mm_shuffle_epi8(_mm_srli_si128(v, 8), Load8(kCompactShuffles.rows[high])));
  return q + kCompactShuffles.counts[high];
}

// The value of each byte as a hexadecimal digit; 0 for any other byte.
inline __m128i HexValues16(__m128i v) {
  const __m128i digit = _mm_sub_epi8(v, _mm_set1_epi8('0'));
  const __m128i isDigit = _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit);
  const __m128i letter = _mm_sub_epi8(_mm_or_si128(v, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
  const __m128i isLetter = _mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(5)), letter);
  return _mm_or_si128(_mm_and_si128(isDigit, digit),
                      _mm_and_si128(isLetter, _mm_add_epi8(letter, _mm_set1_epi8(10))));
}

// The 16 bytes at s with each `lead` replaced by the byte that the two after
// it give as digits, the ones whose bits are set in keep, in order, at q;
// stores 16 bytes from q on. Returns q past them. Reads s[0] to s[17].
inline uint8_t* DecodeEscapes16(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
  const __m128i v = Load16(s);
  const __m128i value =
      _mm_or_si128(_mm_slli_epi16(HexValues16(Load16(s + 1)), 4), HexValues16(Load16(s + 2)));
  const __m128i isLead = _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(lead)));
  const __m128i bytes = _mm_or_si128(_mm_and_si128(isLead, value), _mm_andnot_si128(isLead, v));
  return Compact16(bytes, keep, q);
}

#if defined(__AVX2__)
inline __m256i Load32(const uint8_t* s) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}

inline __m256i HexValues32(__m256i v) {
  const __m256i digit = _mm256_sub_epi8(v, _mm256_set1_epi8('0'));
  const __m256i isDigit = _mm256_cmpeq_epi8(_mm256_min_epu8(digit, _mm256_set1_epi8(9)), digit);
  const __m256i letter =
      _mm256_sub_epi8(_mm256_or_si256(v, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i isLetter = _mm256_cmpeq_epi8(_mm256_min_epu8(letter, _mm256_set1_epi8(5)), letter);
  return _mm256_or_si256(_mm256_and_si256(isDigit, digit),
                         _mm256_and_si256(isLetter, _mm256_add_epi8(letter, _mm256_set1_epi8(10))));
}

// DecodeEscapes16 for 32 bytes; reads s[0] to s[33].
inline uint8_t* DecodeEscapes32(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
  const __m256i v = Load32(s);
  const __m256i value =
      _mm256_or_si256(_mm256_slli_epi16(HexValues32(Load32(s + 1)), 4), HexValues32(Load32(s + 2)));
  const __m256i isLead = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(static_cast<char>(lead)));
  const __m256i bytes = _mm256_blendv_epi8(v, value, isLead);
  q = Compact16(_mm256_castsi256_si128(bytes), keep & 0xFFFF, q);
  return Compact16(_mm256_extracti128_si256(bytes, 1), keep >> 16, q);
}
#endif

inline uint8_t HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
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

inline void WriteEscape(uint8_t* q, uint8_t lead, uint8_t value) {
  static constexpr char kUpperHex[] = "0123456789ABCDEF";
  q[0] = lead;
  q[1] = static_cast<uint8_t>(kUpperHex[value >> 4]);
  q[2] = static_cast<uint8_t>(kUpperHex[value & 0x0F]);
}

// --- URL walks ----------------------------------------------------------------
// The kernels' walks take whole blocks at a time; the counting sink adds up
// what the writing sink writes for each operation, so both passes still
// make one walk. The writer knows where its n bytes end, so vector stores
// that run past what they write stay inside them.

template <class Simd>
struct UrlCountSink {
  int64_t n = 0;
  void Byte(uint8_t) { ++n; }
  void Escape(uint8_t, uint8_t) { n += 3; }
  void Block(const uint8_t*) { n += Simd::kBlock; }
  void EscapedBlock(const uint8_t*, uint32_t outside) { n += Simd::kBlock + 2 * Popcount(outside); }
  void DecodedBlock(const uint8_t*, uint32_t keep, uint8_t = '%') { n += Popcount(keep); }
};

template <class Simd>
struct UrlWriteSink {
  uint8_t* q;
  const uint8_t* end;
  void Byte(uint8_t b) { *q++ = b; }
  void Escape(uint8_t lead, uint8_t value) {
    WriteEscape(q, lead, value);
    q += 3;
  }
  void Block(const uint8_t* s) {
    Simd::Copy(q, s);
    q += Simd::kBlock;
  }
  void EscapedBlock(const uint8_t* s, uint32_t outside) {
    for (int32_t h = 0; h < Simd::kBlock; h += 16) {
      q = ExpandEscapes(s + h, outside >> h, 16, '%', q, end);
    }
  }
  void DecodedBlock(const uint8_t* s, uint32_t keep, uint8_t lead = '%') {
    if (end - q >= Simd::kBlock) {
      q = Simd::Decode(s, keep, lead, q);
      return;
    }
    uint8_t scratch[Simd::kBlock];
    const size_t k = static_cast<size_t>(Simd::Decode(s, keep, lead, scratch) - scratch);
    memcpy(q, scratch, k);
    q += k;
  }
};

template <class Simd, class Sink>
void UrlEncodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  int32_t i = 0;
  for (; length - i >= Simd::kBlock; i += Simd::kBlock) {
    const uint32_t outside = Simd::Outside(p + i);
    if (outside == 0) {
      out.Block(p + i);
    } else {
      out.EscapedBlock(p + i, outside);
    }
  }
  for (; i < length; ++i) {
    if (UrlSafeSet[p[i]] != 0) {
      out.Byte(p[i]);
    } else {
      out.Escape('%', p[i]);
    }
  }
}

// Blocks whose escapes have both places inside the input, then the scalar
// walk for the rest. Blocks follow one another at fixed steps, so no load
// waits for the block before; what passes from one to the next is `carry`,
// the places that the escape at a block's last byte or the one before has
// in the next block, which are dropped there and start no escape.
template <class Simd, class Sink>
void UrlDecodeWalk(const uint8_t* p, int32_t length, Sink& out) {
  constexpr int32_t kBlock = Simd::kBlock;
  int32_t i = 0;
  uint32_t carry = 0;
  for (; length - i >= kBlock + 2; i += kBlock) {
    const uint32_t starts = Simd::Percents(p + i) & ~carry;
    if ((starts | carry) == 0) {
      out.Block(p + i);
      continue;
    }
    const uint64_t places = (uint64_t{starts} << 1) | (uint64_t{starts} << 2);
    if ((places & starts) == 0) {
      out.DecodedBlock(p + i, ~(static_cast<uint32_t>(places) | carry) & LowBits(kBlock));
      carry = static_cast<uint32_t>(places >> kBlock);
      continue;
    }
    // A "%" in the places of another starts no escape: escape by escape.
    int32_t at = i + Popcount(carry);
    while (at < i + kBlock) {
      if (p[at] == '%') {
        out.Byte(static_cast<uint8_t>(HexValue(p[at + 1]) << 4 | HexValue(p[at + 2])));
        at += 3;
      } else {
        out.Byte(p[at++]);
      }
    }
    carry = LowBits(at - (i + kBlock));
  }
  // The last bytes as the scalar walk takes them, cut-off escapes included.
  const uint8_t* s = p + i + Popcount(carry);
  const uint8_t* const end = p + length;
  while (s < end) {
    if (*s != '%') {
      out.Byte(*s++);
      continue;
    }
    const ptrdiff_t places = end - s - 1;
    const uint8_t high = places >= 1 ? HexValue(s[1]) : 0;
    const uint8_t low = places >= 2 ? HexValue(s[2]) : 0;
    out.Byte(static_cast<uint8_t>((high << 4) | low));
    s = places >= 2 ? s + 3 : end;
  }
}

template <class Simd>
int32_t UrlEncodeCount(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  UrlCountSink<Simd> sink;
  UrlEncodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.n);
}

template <class Simd>
void UrlEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  if (length <= 0) return;
  UrlWriteSink<Simd> sink{q, q + n};
  UrlEncodeWalk<Simd>(p, length, sink);
}

template <class Simd>
int32_t UrlDecodeCount(const uint8_t* p, int32_t length) {
  if (length <= 0) return 0;
  UrlCountSink<Simd> sink;
  UrlDecodeWalk<Simd>(p, length, sink);
  return FitResultLength(sink.n);
}

template <class Simd>
void UrlDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  if (length <= 0) return;
  UrlWriteSink<Simd> sink{q, q + n};
  UrlDecodeWalk<Simd>(p, length, sink);
}

}  // namespace
}  // namespace kova

#endif
