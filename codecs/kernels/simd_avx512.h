// The vector layer for AVX-512 (F, BW, VL, VBMI, VBMI2), in two widths:
//
// - `Avx512`: the 32-byte block type of simd_avx2.h for the shared walks,
//   whose masks are 32 bits, with compaction by `vpcompressb` into a
//   register (on Zen 4 a compress straight to memory is many times slower)
//   and bit-to-byte expansion from a mask register;
// - `Zmm`: 64-byte blocks and 64-bit masks for the walks written for this
//   set alone (base64_avx512.h, url_component_avx512.h,
//   quoted_printable_decode_avx512.h). A mask lives in
//   an opmask register, not in a general one, which the 32-bit targets have
//   few of. Tails go by masked loads and stores: a masked-off byte is
//   neither read (no fault past the input's last readable byte) nor
//   written.
//
// Internal linkage throughout, as in simd_ssse3.h. Include only from files
// compiled with this set's flags.
#ifndef KOVA_CODECS_KERNELS_SIMD_AVX512_H
#define KOVA_CODECS_KERNELS_SIMD_AVX512_H

#include "bit_scan.h"
#include "simd_avx2.h"

namespace kova {
namespace {

struct Avx512 : Avx2 {
  static constexpr uint32_t kCpuFeatures = kAvx512KernelFeatures;
  // As in Avx2, the kept bytes at q and a whole block stored from q on.
  static uint8_t* Compact(V v, Mask keep, uint8_t* q) {
    Store(q, _mm256_maskz_compress_epi8(keep, v));
    return q + __builtin_popcount(keep);
  }
  static V ExpandBits(Mask bits) { return _mm256_movm_epi8(bits); }
};

// The masks of the first 0 to 64 bytes.
struct FirstMasks {
  uint64_t masks[65];
  constexpr const uint64_t& operator[](int32_t count) const { return masks[count]; }
};
constexpr FirstMasks BuildFirstMasks() {
  FirstMasks t{};
  for (int32_t count = 0; count < 64; ++count) t.masks[count] = (uint64_t{1} << count) - 1;
  t.masks[64] = ~uint64_t{0};
  return t;
}
constexpr FirstMasks kFirstMasks = BuildFirstMasks();

// Each byte its own position, 0 to 63: what a compress by a mask turns into
// the positions of its set bits.
struct BytePositions {
  alignas(64) uint8_t bytes[64];
};
constexpr BytePositions BuildBytePositions() {
  BytePositions t{};
  for (int32_t i = 0; i < 64; ++i) t.bytes[i] = static_cast<uint8_t>(i);
  return t;
}
constexpr BytePositions kBytePositions = BuildBytePositions();

struct Zmm {
  using V = __m512i;
  using M = __mmask64;
  static constexpr int32_t kBlock = 64;

  static V Load(const uint8_t* s) { return _mm512_loadu_si512(s); }
  static void Store(uint8_t* q, V v) { _mm512_storeu_si512(q, v); }
  // The first `count` bytes (0 to 64); the rest read as 0, and are not read.
  static M First(int32_t count) {
#if defined(__x86_64__)
    return count >= 64 ? ~M{0} : count <= 0 ? M{0} : (M{1} << count) - 1;
#else
    // A 32-bit build loads it into an opmask register whole.
    return Constant(kFirstMasks[count >= 64 ? 64 : count <= 0 ? 0 : count]);
#endif
  }
  // A 64-bit constant into an opmask register, loaded whole from where it
  // is stored, even where the compiler knows its bits: a 32-bit build
  // would otherwise make it on the stack from two 32-bit halves, which the
  // load into the opmask register then waits for (two stores cannot be
  // forwarded to one load).
  static M Constant(const uint64_t& bits) {
#if defined(__x86_64__)
    return bits;
#else
    M m;
    asm("kmovq %1, %0" : "=k"(m) : "m"(bits));
    return m;
#endif
  }
  // The mask operations: on x86_64 general-register arithmetic, which has
  // more ports than the opmask instructions; in 32-bit code the opmask
  // instructions, since there a 64-bit mask in general registers takes two
  // and moves through memory.
  static M Both(M a, M b) {
#if defined(__x86_64__)
    return a & b;
#else
    return _kand_mask64(a, b);
#endif
  }
  template <int kBits>
  static M Up(M m) {  // towards the higher bytes
#if defined(__x86_64__)
    return m << kBits;
#else
    return _kshiftli_mask64(m, kBits);
#endif
  }
  template <int kBits>
  static M Down(M m) {
#if defined(__x86_64__)
    return m >> kBits;
#else
    return _kshiftri_mask64(m, kBits);
#endif
  }
  static M Without(M a, M b) {  // a and not b
#if defined(__x86_64__)
    return a & ~b;
#else
    return _kandn_mask64(b, a);
#endif
  }
  static V LoadFirst(const uint8_t* s, M first) { return _mm512_maskz_loadu_epi8(first, s); }
  static void StoreFirst(uint8_t* q, V v, M first) { _mm512_mask_storeu_epi8(q, first, v); }
  // The first `count` bytes of v at q, which has room for them before end,
  // and q past them: one whole store while a block's room is left, a masked
  // store near end, so that nothing at or past end is written.
  static uint8_t* StoreUpTo(uint8_t* q, const uint8_t* end, V v, int32_t count) {
    if (end - q >= kBlock) {
      Store(q, v);
    } else {
      StoreFirst(q, v, First(count));
    }
    return q + count;
  }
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
  // Bytes below 0x80, in one instruction (not High's mask inverted, which
  // a 32-bit build would do in general registers).
  static M Low(V v) { return _mm512_testn_epi8_mask(v, Splat(0x80)); }
  // The same, and byte compares, only where m is set: each one instruction
  // into an opmask register, so a 32-bit build needs no general register
  // (and no trip through memory) for the 64-bit result.
  static M HighWhere(M m, V v) { return _mm512_mask_test_epi8_mask(m, v, Splat(0x80)); }
  static M NotEqWhere(M m, V v, uint8_t c) { return _mm512_mask_cmpneq_epi8_mask(m, v, Splat(c)); }
  static M Either(M a, M b) {
#if defined(__x86_64__)
    return a | b;
#else
    return _kor_mask64(a, b);
#endif
  }
  static bool None(M m) {
#if defined(__x86_64__)
    return m == 0;
#else
    return _kortestz_mask64_u8(m, m) != 0;
#endif
  }
  static bool All(M m) {
#if defined(__x86_64__)
    return m == ~M{0};
#else
    return _kortestc_mask64_u8(m, m) != 0;
#endif
  }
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
    return _mm512_maskz_permutex2var_epi8(Low(index), low, index, high);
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
    // Two 32-bit counts, each half moved out of the opmask register on its
    // own: GCC would move the whole mask through memory.
    uint32_t low = 0, high = 0;
    M top;
    asm("kmovd %3, %0\n\tkshiftrq $32, %3, %1\n\tkmovd %1, %2"
        : "=&r"(low), "=&k"(top), "=r"(high)
        : "k"(m));
    return __builtin_popcount(low) + __builtin_popcount(high);
#endif
  }
  static int32_t Lowest(M m) { return LowestBit(uint64_t{m}); }    // m not 0
  static int32_t Highest(M m) { return HighestBit(uint64_t{m}); }  // m not 0

  // For the URL-component walks (url_component_avx512.h).
  // table[index & 63] where m is set, src elsewhere (a merging vpermb).
  static V Lookup64Where(V src, M m, V table, V index) {
    return _mm512_mask_permutexvar_epi8(src, m, index, table);
  }
  // Each byte's high nibble in its bits 0 to 3, with the next byte's low
  // nibble above it: for a look-up that reads bits 0 to 3 alone, or a
  // 64-byte one of a table repeated four times.
  static V HighNibblesUnmasked(V v) { return _mm512_srli_epi16(v, 4); }
  // Bytes below 0x80 where m is set, in one instruction into an opmask
  // register.
  static M LowWhere(M m, V v) { return _mm512_mask_testn_epi8_mask(m, v, Splat(0x80)); }
  static M NotEq(V v, uint8_t c) { return _mm512_cmpneq_epi8_mask(v, Splat(c)); }
  // The two 32-bit halves of m, each moved out of the opmask register
  // once (as in Count).
  static void Halves(M m, uint32_t* low, uint32_t* high) {
#if defined(__x86_64__)
    *low = static_cast<uint32_t>(m);
    *high = static_cast<uint32_t>(m >> 32);
#else
    M top;
    asm("kmovd %3, %0\n\tkshiftrq $32, %3, %1\n\tkmovd %1, %2"
        : "=&r"(*low), "=&k"(top), "=r"(*high)
        : "k"(m));
#endif
  }
  static int32_t CountBits(uint32_t bits) { return __builtin_popcount(bits); }
  // Whether a mask moves to a general register whole (x86_64), or in
  // two halves.
#if defined(__x86_64__)
  static constexpr bool kMasksInGeneralRegisters = true;
#else
  static constexpr bool kMasksInGeneralRegisters = false;
#endif
  static M EqWhere(M m, V v, uint8_t c) { return _mm512_mask_cmpeq_epi8_mask(m, v, Splat(c)); }
  static V Zero() { return _mm512_setzero_si512(); }
  static V AddWhere(V src, M m, V a, V b) {
    return _mm512_mask_add_epi8(src, m, a, b);
  }  // a + b where m, else src
  // 1 added to each byte of tally where m is set: a count per byte place,
  // kept in a vector (a 32-bit build would add a mask's population count
  // in two halves, through general registers).
  // Less the mask as bytes of 0xFF, not a merging subtract: with that, GCC
  // moved the tally between two registers and back every block.
  static V AddOneWhere(V tally, M m) { return _mm512_sub_epi8(tally, _mm512_movm_epi8(m)); }
  // The sum of the 64 bytes (out of the loops: by a store, which GCC 12's
  // reduction intrinsics would trip its own warning on).
  static int64_t SumBytes(V v) { return Total64(LaneSums(v)); }
  // Whether every bit of b is set in a: one opmask test in 32-bit code.
  static bool Covers(M a, M b) {
#if defined(__x86_64__)
    return (b & ~a) == 0;
#else
    return _ktestc_mask64_u8(a, b) != 0;
#endif
  }
  // Compress's kept bytes, with the bytes after them left as v's. A
  // compress waits for the last value of its destination register, even
  // zero-masked (measured on Zen 5: 6 cycles a compress into one register,
  // against one where each gets a fresh one), so compressing v over itself
  // makes no chain from compress to compress through a register the
  // compiler reuses.
  static V CompressOver(M keep, V v) { return _mm512_mask_compress_epi8(v, keep, v); }
  // table[index & 63] where m is set, 0 elsewhere (a zero-masked vpermb).
  static V Lookup64OrZero(M m, V table, V index) {
    return _mm512_maskz_permutexvar_epi8(m, index, table);
  }
  // Bytes not 0, where m is set: one test of v against itself, no constant.
  static M NonZeroWhere(M m, V v) { return _mm512_mask_test_epi8_mask(m, v, v); }
  // v, kept in a register: the compiler may not load it again from where
  // it came from, which a 32-bit build, short of registers, would do for
  // each use (each load of a block at a 63-byte stride crosses a line).
  static V Held(V v) {
    asm("" : "+v"(v));
    return v;
  }
  // Whether there are only eight vector registers (32-bit code).
#if defined(__x86_64__)
  static constexpr bool kEightVectorRegisters = false;
#else
  static constexpr bool kEightVectorRegisters = true;
#endif

  // For the quoted-printable encoder (quoted_printable_encode_avx512.h).
  static V Sub(V a, V b) { return _mm512_sub_epi8(a, b); }
  // Bytes with any bit of c set.
  static M Test(V v, uint8_t c) { return _mm512_test_epi8_mask(v, Splat(c)); }
  // Bytes of v at least those of c, unsigned, where m is set.
  static M AtLeastWhere(M m, V v, V c) { return _mm512_mask_cmpge_epu8_mask(m, v, c); }
  static V AddSaturated(V a, V b) { return _mm512_adds_epu8(a, b); }
  // Byte k the sum of bytes 0 to k, wrapping: within each 16-byte lane by
  // shifts, then the lanes before added by two lane moves.
  static V PrefixSum(V v) {
    v = Add(v, _mm512_bslli_epi128(v, 1));
    v = Add(v, _mm512_bslli_epi128(v, 2));
    v = Add(v, _mm512_bslli_epi128(v, 4));
    v = Add(v, _mm512_bslli_epi128(v, 8));
    // Each lane's total (its last byte) in all its bytes, summed over the
    // lanes up to it (lane l - 1, then l - 2 and l - 3), less its own.
    const V totals = _mm512_shuffle_epi8(v, Splat(15));
    V upTo = Add(totals, _mm512_maskz_shuffle_i64x2(0xFC, totals, totals, 0x90));
    upTo = Add(upTo, _mm512_maskz_shuffle_i64x2(0xF0, upTo, upTo, 0x40));
    return Add(v, Sub(upTo, totals));
  }

  // For the quoted-printable decoder (quoted_printable_decode_avx512.h).
  // Bytes up to c (unsigned), only where m is set: one instruction into an
  // opmask register.
  static M AtMostWhere(M m, V v, uint8_t c) { return _mm512_mask_cmple_epu8_mask(m, v, Splat(c)); }
  static M EqWhere(M m, V a, V b) { return _mm512_mask_cmpeq_epi8_mask(m, a, b); }
  // a + b where m, a elsewhere (bytes, wrapping).
  static V AddWhere(V a, M m, V b) { return AddWhere(a, m, a, b); }
  static V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static V Min(V a, V b) { return _mm512_min_epu8(a, b); }
  // Where m is set and v's byte is 0.
  static M ZeroWhere(M m, V v) { return _mm512_mask_testn_epi8_mask(m, v, v); }
  static M Not(M m) {
#if defined(__x86_64__)
    return ~m;
#else
    return _knot_mask64(m);
#endif
  }

  // --- Base64 (base64_avx512.h) ---
  // A 16-bit pattern in every pair of bytes (CR LF as 0x0A0D).
  static V Splat16(uint16_t c) { return _mm512_set1_epi16(static_cast<int16_t>(c)); }
  // Lookup128 where m is set, 0 elsewhere (the zero-masked vpermi2b).
  static V LookupWhere(M m, V low, V index, V high) {
    return _mm512_maskz_permutex2var_epi8(m, low, index, high);
  }
  // a | (b & ~c), one vpternlogd.
  static V OrAndNot(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xF4); }
  // Bytes of at least c, unsigned.
  static M AtLeast(V v, uint8_t c) { return _mm512_cmpge_epu8_mask(v, Splat(c)); }
  // The sum of each 8 bytes, in its 64-bit lane (vpsadbw against 0).
  static V LaneSums(V v) { return _mm512_sad_epu8(v, Zero()); }
  static V Add64(V a, V b) { return _mm512_add_epi64(a, b); }
  // The sum of the 64-bit lanes, once at the end of a pass (GCC 12's reduce
  // intrinsic passes an undefined vector that its own warning then finds).
  static int64_t Total64(V v) {
    alignas(64) int64_t lanes[8];
    _mm512_store_si512(lanes, v);
    int64_t total = 0;
    for (int64_t lane : lanes) total += lane;
    return total;
  }

  // --- Quoted-printable decoder, second block (quoted_printable_decode_avx512.h) ---
  // Where v's byte is 0: one test into an opmask register.
  static M Zeros(V v) { return _mm512_testn_epi8_mask(v, v); }
  // a | (b ^ c), one vpternlogd.
  static V OrXor(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xF6); }
  // a | (b & c), one vpternlogd.
  static V OrAnd(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xF8); }
  // a | b | c (the Base64 decoder's count too) and a | ~b, one vpternlogd
  // each.
  static V Or3(V a, V b, V c) { return _mm512_ternarylogic_epi32(a, b, c, 0xFE); }
  static V OrNot(V a, V b) { return _mm512_ternarylogic_epi32(a, b, b, 0xF3); }
  // b & ~a.
  static V AndNot(V a, V b) { return _mm512_ternarylogic_epi32(a, b, b, 0x0C); }
  // 0xFF where m is set, 0 elsewhere (vpmovm2b).
  static V Bytes(M m) { return _mm512_movm_epi8(m); }
  // Where v's byte is not 0.
  static M NotZeros(V v) { return _mm512_test_epi8_mask(v, v); }
  // a - b, bytes, unsigned, 0 where b is the greater.
  static V SubSaturated(V a, V b) { return _mm512_subs_epu8(a, b); }

  // --- Quoted-printable encoder (quoted_printable_encode_avx512.h) ---
  static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
  // m at *to, straight from its opmask register in 32-bit code.
  static void StoreMask(uint64_t* to, M m) {
#if defined(__x86_64__)
    *to = m;
#else
    _store_mask64(reinterpret_cast<__mmask64*>(to), m);
#endif
  }
};

}  // namespace
}  // namespace kova

#endif
