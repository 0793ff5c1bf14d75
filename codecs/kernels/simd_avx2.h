// The vector layer for AVX2: one 32-byte block type with the operations and
// the contract of simd_ssse3.h. Shuffles look up within each 16-byte lane,
// so tables are given once and broadcast to both.
//
// Internal linkage throughout, as in simd_ssse3.h. Include only from files
// compiled with this set's flags.
#ifndef KOVA_CODECS_KERNELS_SIMD_AVX2_H
#define KOVA_CODECS_KERNELS_SIMD_AVX2_H

#include "simd_ssse3.h"

namespace kova {
namespace {

// Supplies the 32-byte operations that the shared codec walks are instantiated over when
// kernel_avx2.cpp names Avx2 as their layer. Blocks come in through unaligned loads, comparisons
// turn each byte into 0xFF or 0, and MaskOf packs those into a 32-bit word with bit i for byte i;
// ExpandBits goes the other way. AVX2 byte shifts and shuffles stay inside a 16-byte lane, so
// ShiftInByte and PrefixSum carry the low lane's data across by an explicit permute. Nothing here
// holds state.
inline __m256i Load32(const uint8_t* s) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}

struct Avx2 {
  using V = __m256i;
  using Mask = uint32_t;
  static constexpr int32_t kBlock = 32;
  static constexpr uint32_t kCpuFeatures = kAvx2KernelFeatures;

  static V Load(const uint8_t* s) { return Load32(s); }
  static void Store(uint8_t* q, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v); }
  static V Splat(uint8_t c) { return _mm256_set1_epi8(static_cast<char>(c)); }
  static V Table(const uint8_t* t) { return _mm256_broadcastsi128_si256(Load16(t)); }

  static V Eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V Eq(V a, uint8_t c) { return Eq(a, Splat(c)); }
  // Bytes from 0x80 up count as negative, so 0x80 compares below 0x00.
  static V GreaterSigned(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
  static V MinUnsigned(V a, V b) { return _mm256_min_epu8(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  // The complement is taken of a, not b: the result is ~a & b.
  static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Add(V a, V b) { return _mm256_add_epi8(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static V AddSaturated(V a, V b) { return _mm256_adds_epu8(a, b); }
  // The shift works on 16-bit words, so the mask drops bits from the neighbouring byte: bytes 3D
  // 4F shift to F3 04 and mask to 03 04.
  static V HighNibbles(V v) { return _mm256_and_si256(_mm256_srli_epi16(v, 4), Splat(0x0F)); }
  // Without a mask, a high nibble in the lower byte of a pair spills into the upper one: 12 00
  // becomes 20 01.
  static V ShiftNibbleUp(V v) { return _mm256_slli_epi16(v, 4); }
  // An index byte with its top bit set gives 0; otherwise its low four bits select.
  static V Shuffle(V table, V index) { return _mm256_shuffle_epi8(table, index); }
  static V UnpackLow32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  static V UnpackHigh32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  static V UnpackLow64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  static V UnpackHigh64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  // Across the lanes: the low lane's last byte moves to the high lane.
  static V ShiftInByte(V v, uint8_t b) {
    // With the low lane moved up, alignr by 15 yields b, v0 to v30; v31 drops out.
    const __m256i lowToHigh = _mm256_permute2x128_si256(v, v, 0x08);  // 0, low lane
    return _mm256_or_si256(_mm256_alignr_epi8(v, lowToHigh, 15),
                           _mm256_zextsi128_si256(_mm_cvtsi32_si128(b)));
  }
  template <int32_t k>
  static void StoreLaneShuffled(uint8_t* q, V v, const uint8_t* row) {
    static_assert(k == 0 || k == 1, "two lanes");
    const __m128i lane = k == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1);
    Store16(q, _mm_shuffle_epi8(lane, Load16(row)));
  }
  static void Copy16(uint8_t* q, const uint8_t* s) { Store16(q, Load16(s)); }
  // Takes b where the mask byte's top bit is set, a elsewhere.
  static V Blend(V a, V b, V mask) { return _mm256_blendv_epi8(a, b, mask); }
  static Mask MaskOf(V v) { return static_cast<Mask>(_mm256_movemask_epi8(v)); }
  static uint32_t SumBytes(V v) {
    // The total is at most 32 * 255 = 8160, so 32-bit additions cannot overflow.
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());  // one for each quarter
    const __m128i halves =
        _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint32_t>(
        _mm_cvtsi128_si32(_mm_add_epi32(halves, _mm_srli_si128(halves, 8))));
  }

  // Within each half, then the low half's total added to the high half.
  static V PrefixSum(V v) {
    // Each doubling shift widens the sum, modulo 256: sixteen ones become 1 to 16 in each lane,
    // and the carry below makes the high lane 17 to 32.
    v = _mm256_add_epi8(v, _mm256_slli_si256(v, 1));
    v = _mm256_add_epi8(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi8(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi8(v, _mm256_slli_si256(v, 8));
    const __m256i lowHalf = _mm256_permute2x128_si256(v, v, 0x08);  // 0, low half
    return _mm256_add_epi8(v, _mm256_shuffle_epi8(lowHalf, _mm256_set1_epi8(15)));
  }

  static uint8_t* Compact(V v, Mask keep, uint8_t* q) {
    // The high lane's bytes go where the first call's returned pointer says, so the order of the
    // calls matters.
    q = Compact16(_mm256_castsi256_si128(v), keep & 0xFFFF, q);
    return Compact16(_mm256_extracti128_si256(v, 1), keep >> 16, q);
  }

  static V ExpandBits(Mask bits) {
    // Repeating the word in every lane lets the high lane reach mask bytes 2 and 3. Bit 9 alone
    // puts 02 in bytes 8 to 15, and only byte 9 matches its select bit.
    const V spread =
        _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                            _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,
                                             2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
    const V select = _mm256_set1_epi64x(static_cast<int64_t>(0x8040201008040201ull));
    return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
  }

  static V Splat32(uint32_t c) { return _mm256_set1_epi32(static_cast<int32_t>(c)); }
  static V SubSaturate(V a, V b) { return _mm256_subs_epu8(a, b); }
  static V MulHigh16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  static V MulLow16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  // The operands are not interchangeable: a is read as unsigned, b as signed, and pair sums
  // saturate to 16 bits.
  static V MulAddBytes(V a, V b) { return _mm256_maddubs_epi16(a, b); }
  static V MulAddWords(V a, V b) { return _mm256_madd_epi16(a, b); }
  // Two 16-byte loads, or stores, for the two lanes.
  static V LoadHalves(const uint8_t* s, ptrdiff_t apart) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(s)), Load16(s + apart), 1);
  }
  static void StoreHalf(uint8_t* q, V v, int32_t h) {
    Store16(q, h == 0 ? _mm256_castsi256_si128(v) : _mm256_extracti128_si256(v, 1));
  }
};

}  // namespace
}  // namespace kova

#endif
