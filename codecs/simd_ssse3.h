// The vector layer for SSSE3: one 16-byte block type and the few operations
// the kernels are written in. The kernels' walks are templates over a layer
// (this one or simd_avx2.h), so each is written once and compiled once per
// instruction set, in that set's kernel file. Masks come out as one bit a
// byte in a uint32_t, so a 32-bit build keeps each in one register.
//
// Internal linkage throughout: each kernel file compiles its own copy for
// its own instruction set, so the linker cannot pick one built for another.
// Include only from files compiled with this set's flags.
#ifndef KOVA_CODECS_SIMD_SSSE3_H
#define KOVA_CODECS_SIMD_SSSE3_H

#include <immintrin.h>
#include <stddef.h>
#include <stdint.h>

#include "compact_table.h"
#include "cpu_features.h"

// The processor check of the kernel record must cover every instruction the
// compiler may emit here, or a processor that lacks one could be handed it.
// A file built with AVX-512 belongs to the avx512 kernel, one built with
// AVX2 to avx2, any other to ssse3; every vector file includes this layer,
// so this is the one check.
namespace kova {
inline constexpr uint32_t kThisFileKernelFeatures =
    (kCompiledCpuFeatures & kCpuAvx512f) != 0 ? kAvx512KernelFeatures
    : (kCompiledCpuFeatures & kCpuAvx2) != 0  ? kAvx2KernelFeatures
                                              : kSsse3KernelFeatures;
}  // namespace kova
static_assert((kova::kCompiledCpuFeatures & ~kova::kThisFileKernelFeatures) == 0,
              "this file's flags allow instructions that its kernel's record does not check for");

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
  static constexpr int32_t kBlock = 16;

  static V Load(const uint8_t* s) { return Load16(s); }
  static void Store(uint8_t* q, V v) { Store16(q, v); }
  static V Splat(uint8_t c) { return _mm_set1_epi8(static_cast<char>(c)); }
  // A 16-byte table, as Shuffle looks it up.
  static V Table(const uint8_t* t) { return Load16(t); }

  static V Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V Eq(V a, uint8_t c) { return Eq(a, Splat(c)); }
  static V GreaterSigned(V a, V b) { return _mm_cmpgt_epi8(a, b); }
  static V MinUnsigned(V a, V b) { return _mm_min_epu8(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // b without a
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Add(V a, V b) { return _mm_add_epi8(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static V AddSaturated(V a, V b) { return _mm_adds_epu8(a, b); }  // unsigned
  static V HighNibbles(V v) { return _mm_and_si128(_mm_srli_epi16(v, 4), Splat(0x0F)); }
  static V ShiftNibbleUp(V v) { return _mm_slli_epi16(v, 4); }  // v's values below 16
  static V Shuffle(V table, V index) { return _mm_shuffle_epi8(table, index); }
  // Interleaving of 4- and 8-byte pieces, within each 16-byte lane.
  static V UnpackLow32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  static V UnpackHigh32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  static V UnpackLow64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  static V UnpackHigh64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  // b, then the bytes of v but its last.
  static V ShiftInByte(V v, uint8_t b) {
    return _mm_or_si128(_mm_slli_si128(v, 1), _mm_cvtsi32_si128(b));
  }
  // 16-byte lane k of v.
  template <int32_t k>
  static __m128i Lane(V v) {
    static_assert(k == 0, "one lane");
    return v;
  }
  // b where mask is set, else a.
  static V Blend(V a, V b, V mask) { return Or(And(mask, b), AndNot(mask, a)); }
  static uint32_t Mask(V v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }
  // The sum of all bytes of v, as unsigned values.
  static uint32_t SumBytes(V v) {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());  // one for each half
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_srli_si128(sums, 8))));
  }

  // Each byte the sum of the bytes up to it.
  static V PrefixSum(V v) {
    v = _mm_add_epi8(v, _mm_slli_si128(v, 1));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 2));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    return _mm_add_epi8(v, _mm_slli_si128(v, 8));
  }

  static uint8_t* Compact(V v, uint32_t keep, uint8_t* q) { return Compact16(v, keep, q); }

  // Byte k 0xFF where bit k of bits is set, else 0.
  static V ExpandBits(uint32_t bits) {
    const V spread =
        _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)),
                         _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));
    const V select = _mm_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, select), select);
  }

  // Arithmetic on 16-bit words and 32-bit lanes, for the Base64 bit fields.
  static V Splat32(uint32_t c) { return _mm_set1_epi32(static_cast<int32_t>(c)); }
  static V SubSaturate(V a, V b) { return _mm_subs_epu8(a, b); }      // unsigned bytes
  static V MulHigh16(V a, V b) { return _mm_mulhi_epu16(a, b); }      // unsigned words
  static V MulLow16(V a, V b) { return _mm_mullo_epi16(a, b); }       // words
  static V MulAddBytes(V a, V b) { return _mm_maddubs_epi16(a, b); }  // a unsigned, b signed
  static V MulAddWords(V a, V b) { return _mm_madd_epi16(a, b); }     // signed words to lanes
  // By 16-byte halves, for walks that give each half its own place: half h
  // loaded from s + h * apart, or stored to q (h from 0 to kBlock / 16 - 1).
  static V LoadHalves(const uint8_t* s, ptrdiff_t) { return Load16(s); }
  static void StoreHalf(uint8_t* q, V v, int32_t) { Store16(q, v); }
};

}  // namespace
}  // namespace kova

#endif
