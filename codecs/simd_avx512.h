// The vector layer for AVX-512 (F, BW, VL, VBMI, VBMI2), in two widths:
//
// - `Avx512`: the 32-byte block type of simd_avx2.h for the shared walks,
//   whose masks are 32 bits, with compaction by `vpcompressb` into a
//   register (on Zen 4 a compress straight to memory is many times slower)
//   and bit-to-byte expansion from a mask register;
// - `Zmm`: 64-byte blocks and 64-bit masks for the walks written for this
//   set alone (base64_avx512.h, url_component_avx512.h). A mask lives in
//   an opmask register, not in a general one, which the 32-bit targets have
//   few of. Tails go by masked loads and stores: a masked-off byte is
//   neither read (no fault past the input's last readable byte) nor
//   written.
//
// Internal linkage throughout, as in simd_ssse3.h. Include only from files
// compiled with this set's flags.
#ifndef KOVA_CODECS_SIMD_AVX512_H
#define KOVA_CODECS_SIMD_AVX512_H

#include "simd_avx2.h"

namespace kova {
namespace {

struct Avx512 : Avx2 {
  // As in Avx2, the kept bytes at q and a whole block stored from q on.
  static uint8_t* Compact(V v, uint32_t keep, uint8_t* q) {
    Store(q, _mm256_maskz_compress_epi8(keep, v));
    return q + __builtin_popcount(keep);
  }
  static V ExpandBits(uint32_t bits) { return _mm256_movm_epi8(bits); }
};

struct Zmm {
  using V = __m512i;
  using M = __mmask64;
  static constexpr int32_t kBlock = 64;

  static V Load(const uint8_t* s) { return _mm512_loadu_si512(s); }
  static void Store(uint8_t* q, V v) { _mm512_storeu_si512(q, v); }
  // The first `count` bytes (0 to 64); the rest read as 0, and are not read.
  static M First(int32_t count) {
    return count >= 64 ? ~M{0} : count <= 0 ? M{0} : (M{1} << count) - 1;
  }
  static V LoadFirst(const uint8_t* s, M first) { return _mm512_maskz_loadu_epi8(first, s); }
  static void StoreFirst(uint8_t* q, V v, M first) { _mm512_mask_storeu_epi8(q, first, v); }
  // A 64-byte table, as Lookup64 reads it.
  static V Table(const uint8_t* t) { return Load(t); }
  static V Splat(uint8_t c) { return _mm512_set1_epi8(static_cast<char>(c)); }
  static V Splat32(uint32_t c) { return _mm512_set1_epi32(static_cast<int32_t>(c)); }

  static V SplatWhere(M m, uint8_t c) {  // c where m, else 0
    return _mm512_maskz_set1_epi8(m, static_cast<char>(c));
  }
  static V Add(V a, V b) { return _mm512_add_epi8(a, b); }

  static M Eq(V a, V b) { return _mm512_cmpeq_epi8_mask(a, b); }
  static M Eq(V a, uint8_t c) { return Eq(a, Splat(c)); }
  // Bytes from 0x80.
  static M High(V v) { return _mm512_movepi8_mask(v); }
  // The same, and byte compares, only where m is set: each one instruction
  // into an opmask register, so a 32-bit build needs no general register
  // (and no trip through memory) for the 64-bit result.
  static M HighWhere(M m, V v) { return _mm512_mask_test_epi8_mask(m, v, Splat(0x80)); }
  static M NotEqWhere(M m, V v, uint8_t c) { return _mm512_mask_cmpneq_epi8_mask(m, v, Splat(c)); }
  static M Either(M a, M b) { return _kor_mask64(a, b); }
  static bool None(M m) { return _kortestz_mask64_u8(m, m) != 0; }
  static V Or(V a, V b) { return _mm512_or_si512(a, b); }
  static V And(V a, V b) { return _mm512_and_si512(a, b); }
  static V Select(M m, V a, V b) { return _mm512_mask_blend_epi8(m, a, b); }  // b where m
  static V SelectByte(M m, V a, uint8_t b) { return _mm512_mask_mov_epi8(a, m, Splat(b)); }
  static V HighNibbles(V v) { return _mm512_and_si512(_mm512_srli_epi16(v, 4), Splat(0x0F)); }
  static V LowNibbles(V v) { return _mm512_and_si512(v, Splat(0x0F)); }
  static V ShiftNibbleUp(V v) { return _mm512_slli_epi16(v, 4); }  // v's values below 16

  // table[index & 63] for every byte (vpermb). The zero-masked forms with
  // every bit set are the plain instructions; GCC 12's plain intrinsics
  // pass an undefined vector that its own warning then finds.
  static V Lookup64(V table, V index) { return _mm512_maskz_permutexvar_epi8(~M{0}, index, table); }
  // The 128-byte table low:high at index & 127 (vpermi2b).
  static V Lookup128(V low, V index, V high) { return _mm512_permutex2var_epi8(low, index, high); }
  // The same where index is below 0x80, 0 elsewhere.
  static V LookupAscii(V low, V index, V high) {
    return _mm512_maskz_permutex2var_epi8(~High(index), low, index, high);
  }
  // table[index & 15] within each 16-byte lane (vpshufb).
  static V Shuffle16(V table, V index) { return _mm512_shuffle_epi8(table, index); }
  // Byte k of each 64-bit word is the 8 bits of that word from bit
  // shifts[k] on, wrapping (vpmultishiftqb).
  static V MultiShift(V shifts, V v) {
    return _mm512_maskz_multishift_epi64_epi8(~M{0}, shifts, v);
  }
  static V MulAddBytes(V a, V b) { return _mm512_maddubs_epi16(a, b); }  // a unsigned, b signed
  static V MulAddWords(V a, V b) { return _mm512_madd_epi16(a, b); }     // signed words to lanes

  // The bytes of v where keep is set, in order, from byte 0; the rest 0.
  static V Compress(M keep, V v) { return _mm512_maskz_compress_epi8(keep, v); }

  // Keeps the compiler from merging the two arms of a branch into one
  // data-dependent sum (a conditional move), which would make the next
  // load wait for what decided the branch.
  static void Fence() { asm volatile("" ::: "memory"); }

  static int32_t Count(M m) {
#if defined(__x86_64__)
    return static_cast<int32_t>(__builtin_popcountll(m));
#else
    // Two 32-bit counts: a 32-bit build has no 64-bit popcnt.
    return __builtin_popcount(static_cast<uint32_t>(m)) +
           __builtin_popcount(static_cast<uint32_t>(m >> 32));
#endif
  }
  static int32_t Lowest(M m) { return __builtin_ctzll(m); }        // m not 0
  static int32_t Highest(M m) { return 63 - __builtin_clzll(m); }  // m not 0
};

}  // namespace
}  // namespace kova

#endif
