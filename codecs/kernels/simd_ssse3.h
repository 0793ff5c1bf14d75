// The vector layer for SSSE3: one 16-byte block type and the few operations
// the kernels' walks are written in. The walks are templates over a layer
// S (this one, simd_avx2.h), so each is written once and compiled once per
// instruction set, in that set's kernel file. A layer is the only code that
// names the instruction set's intrinsics.
//
// The contract every layer keeps, which the walks rely on and
// tests/layer_test.cpp checks against a scalar model of each operation:
//   V            a block of kBlock bytes (a multiple of 16), seen as bytes,
//                or as 16-bit words or 32-bit lanes where an operation says
//   Mask         an unsigned integer of at least kBlock bits: bit k is
//                about byte k of a block
//   kCpuFeatures the CpuFeature bits the kernel's record asks for: all
//                that the kernel file's flags let the compiler emit
//   A "table" is 16 bytes; where V is wider, every 16-byte lane sees the
//   same 16. A "lane" is a 16-byte quarter, half or whole of V: operations
//   that say "within each lane" treat every lane on its own.
//
// Internal linkage throughout: each kernel file compiles its own copy for
// its own instruction set, so the linker cannot pick one built for another.
// Include only from files compiled with this set's flags.
#ifndef KOVA_CODECS_KERNELS_SIMD_SSSE3_H
#define KOVA_CODECS_KERNELS_SIMD_SSSE3_H

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "../compact_table.h"
#include "cpu_features.h"

namespace kova {
namespace {

inline __m128i Load16(const uint8_t* s) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}
inline __m128i Load8(const uint8_t* s) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
}
inline void Store16(uint8_t* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); }
inline void Store8(uint8_t* q, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(q), v); }

// The 16 bytes of v whose bits are set in keep, in order, at q; stores 16
// bytes from q on. Returns q past the kept ones.
inline uint8_t* Compact16(__m128i v, uint32_t keep, uint8_t* q) {
  const uint32_t low = keep & 0xFF, high = (keep >> 8) & 0xFF;
  // A row's 16-byte load ends inside the table (counts follows rows), and
  // only its first 8 bytes give bytes that are stored; with AVX the load is
  // the shuffle's own operand.
  Store8(q, _mm_shuffle_epi8(v, Load16(kCompactTable.rows[low])));
  q += kCompactTable.counts[low];
  Store8(q, _mm_shuffle_epi8(_mm_srli_si128(v, 8), Load16(kCompactTable.rows[high])));
  return q + kCompactTable.counts[high];
}

struct Ssse3 {
  using V = __m128i;
  using Mask = uint32_t;
  static constexpr int32_t kBlock = 16;
  static constexpr uint32_t kCpuFeatures = kSsse3KernelFeatures;

  // kBlock bytes from s, or to q; no alignment needed.
  static V Load(const uint8_t* s) { return Load16(s); }
  static void Store(uint8_t* q, V v) { Store16(q, v); }
  // c in every byte.
  static V Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
  // The 16 bytes at t in every lane, for Shuffle.
  static V Table(const uint8_t* t) { return Load16(t); }

  // Bytewise: 0xFF where the test holds, else 0.
  static V Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V Eq(V a, uint8_t c) { return Eq(a, Splat(c)); }
  static V GreaterSigned(V a, V b) { return _mm_cmpgt_epi8(a, b); }  // as int8_t
  // Bytewise arithmetic, wrapping unless it says otherwise.
  static V MinUnsigned(V a, V b) { return _mm_min_epu8(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // b without a
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Add(V a, V b) { return _mm_add_epi8(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V AddSaturated(V a, V b) { return _mm_adds_epu8(a, b); }  // unsigned, to 0xFF
  // Each byte's high nibble, as a value from 0 to 15.
  static V HighNibbles(V v) { return _mm_and_si128(_mm_srli_epi16(v, 4), Splat(0x0F)); }
  // Each byte times 16, for bytes below 16 (others may spill into the next).
  static V ShiftNibbleUp(V v) { return _mm_slli_epi16(v, 4); }
  // Byte k of the result, within each lane: 0 where index byte k is 0x80
  // or more, else byte (index & 15) of the same lane of table. Walks use
  // both halves of the rule: a byte from 0x80 up looks up nothing, and
  // the bits 4 to 6 of an index are ignored.
  static V Shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
  // Within each lane, of 4-byte pieces: a0 b0 a1 b1 (low), a2 b2 a3 b3
  // (high); of 8-byte pieces: a0 b0 (low), a1 b1 (high).
  static V UnpackLow32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V UnpackHigh32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V UnpackLow64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V UnpackHigh64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  // b, then the bytes of v but its last, across the whole block.
  static V ShiftInByte(V v, uint8_t b) {
    return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(b));
  }
  // Stores 16 bytes at q: Shuffle of lane k of v by the 16 bytes at row
  // (k below kBlock / 16).
  template <int32_t k>
  static void StoreLaneShuffled(uint8_t* q, V v, const uint8_t* row) {
    static_assert(k == 0, "one lane");
    Store16(q, _mm_shuffle_epi8(v, Load16(row)));
  }
  // 16 bytes from s to q, in one load and one store (any width of block).
  static void Copy16(uint8_t* q, const uint8_t* s) { Store16(q, Load16(s)); }
  // Bytewise, b where mask is 0xFF, else a (mask bytes 0 or 0xFF).
  static V Blend(V a, V b, V mask) { return Or(And(mask, b), AndNot(mask, a)); }
  // Bit k set where byte k of v has its top bit set.
  static Mask MaskOf(V v) { return static_cast<Mask>(_mm_movemask_epi8(v)); }
  // The sum of all bytes of v, as unsigned values.
  static uint32_t SumBytes(V v) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());  // one for each half
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
  }

  // Each byte the sum (wrapping) of the bytes up to it, across the block.
  static V PrefixSum(V v) {
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    return _mm_add_epi8(v, _mm_slli_si128(v, 8));
  }

  // The bytes of v whose bits are set in keep, in order, at q; stores
  // kBlock bytes from q on. Returns q past the kept ones.
  static uint8_t* Compact(V v, Mask keep, uint8_t* q) { return Compact16(v, keep, q); }

  // Byte k 0xFF where bit k of bits is set, else 0.
  static V ExpandBits(Mask bits) {
    const V spread =
        _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                         _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const V select = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
  }

  // Arithmetic on 16-bit words and 32-bit lanes (little-endian), for the
  // Base64 bit fields.
  static V Splat32(uint32_t c) { return _mm_set1_epi32(static_cast<int32_t>(c)); }
  static V SubSaturate(V a, V b) { return _mm_subs_epu8(a, b); }  // unsigned bytes, to 0
  // The high 16 bits of each unsigned word product; the low 16 bits.
  static V MulHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  static V MulLow16(V a, V b) { return _mm_mullo_epi16(a, b); }
  // Word j: a[2j] * b[2j] + a[2j+1] * b[2j+1], a's bytes unsigned, b's
  // signed, saturated to int16_t.
  static V MulAddBytes(V a, V b) { return _mm_maddubs_epi16(a, b); }
  // Lane j: a[2j] * b[2j] + a[2j+1] * b[2j+1] over signed words.
  static V MulAddWords(V a, V b) { return _mm_madd_epi16(a, b); }
  // By 16-byte lanes, for walks that give each lane its own place: lane h
  // loaded from s + h * apart, or stored to q (h from 0 to kBlock / 16 - 1).
  static V LoadHalves(const uint8_t* s, ptrdiff_t) { return Load16(s); }
  static void StoreHalf(uint8_t* q, V v, int32_t) { Store16(q, v); }
};

}  // namespace
}  // namespace kova

#endif
