// Quoted-printable passes on 32-byte blocks (AVX2): the classes of 32 bytes
// at once, the encoder's columns by a prefix sum of the characters each byte
// takes, escapes expanded by 128-bit halves.
#include <immintrin.h>

#include "quoted_printable_kernels.h"
#include "quoted_printable_simd.h"
#include "simd_avx2.h"

namespace kova {
namespace {

inline __m256i Is(__m256i v, char c) { return _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c)); }
// Bit i is the top bit of byte i; the unsigned cast keeps byte 31's bit from acting as a sign.
inline uint32_t Mask(__m256i v) { return static_cast<uint32_t>(_mm256_movemask_epi8(v)); }

// The block operations that the shared Qp walks take as their template argument. The encoder's
// Free and Classify both rest on Classes. Every mask keeps bit i for s[i], and the bytes after it
// are judged by loads at +1 and +2, so nothing carries over from one block to the next.
struct Avx2 {
  static constexpr int32_t kBlock = 32;

  // escape: bytes the walk escapes if it reaches them; pair: the CR of a
  // CR LF pair. Reads s[0] to s[kBlock].
  static void Classes(const uint8_t* s, __m256i* escape, __m256i* pair) {
    const __m256i v = Load32(s);
    const __m256i next = Load32(s + 1);
    // 0x21 to 0x7E, then without "." and "=".
    const __m256i offset = _mm256_sub_epi8(v, _mm256_set1_epi8(0x21));
    // An unsigned range test by min: bytes below 0x21 wrap to large offsets. 0x20 gives 0xFF and
    // 0x7F gives 0x5E, both above 0x5D, so both fail.
    const __m256i printable =
        _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(0x7E - 0x21)), offset);
    const __m256i plain = _mm256_andnot_si256(_mm256_or_si256(Is(v, '.'), Is(v, '=')), printable);
    const __m256i blank = _mm256_or_si256(Is(v, ' '), Is(v, '\t'));
    const __m256i nextEnds = _mm256_or_si256(Is(next, '\r'), Is(next, '\n'));
    // A blank right before a CR or LF is no literal, so it gets escaped.
    const __m256i literal = _mm256_or_si256(plain, _mm256_andnot_si256(nextEnds, blank));
    *pair = _mm256_and_si256(Is(v, '\r'), Is(next, '\n'));
    *escape = _mm256_cmpeq_epi8(_mm256_or_si256(literal, *pair), _mm256_setzero_si256());
  }

  // Returns how many bytes from s can be taken before the first CR LF pair and within room. What
  // counts is the column a byte starts in: an escape starting at room - 1 is still taken, though
  // its characters run on to room + 2.
  static int32_t Free(const uint8_t* s, int32_t room, uint32_t* escapes) {
    __m256i escape, pair;
    Classes(s, &escape, &pair);
    const uint32_t pairs = Mask(pair);
    // The zero test is needed, as __builtin_ctz is undefined for 0.
    int32_t k = pairs == 0 ? kBlock : __builtin_ctz(pairs);
    uint32_t escaped = Mask(escape);
    if (escaped == 0) {
      if (k > room) k = room;
    } else {
      // Column before each byte: the characters of the bytes before it,
      // 1 for a literal and 3 for an escape, summed within each half and
      // then across.
      const __m256i width =
          _mm256_add_epi8(_mm256_set1_epi8(1), _mm256_and_si256(escape, _mm256_set1_epi8(2)));
      // Byte shifts stay within each 128-bit half, so four doublings give a running sum per half.
      // Widths 1, 3, 1, 1 become 1, 4, 5, 6, and less the widths 0, 1, 4, 5.
      __m256i sum = _mm256_add_epi8(width, _mm256_slli_si256(width, 1));
      sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 2));
      sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 4));
      sum = _mm256_add_epi8(sum, _mm256_slli_si256(sum, 8));
      const __m256i lowHalf = _mm256_permute2x128_si256(sum, sum, 0x08);  // 0, low half
      // Adds the low half's total, its byte 15, to every byte of the high half.
      sum = _mm256_add_epi8(sum, _mm256_shuffle_epi8(lowHalf, _mm256_set1_epi8(15)));
      const __m256i before = _mm256_sub_epi8(sum, width);  // at most 93
      // The compare is signed, so room must not exceed 127. Columns only rise, so the fitting
      // bytes are the low bits and the first 0 bit is their number.
      const uint32_t fits =
          Mask(_mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(room)), before));
      const int32_t fitting = ~fits == 0 ? kBlock : __builtin_ctz(~fits);
      if (k > fitting) k = fitting;
      escaped &= LowBits(k);
    }
    *escapes = escaped;
    return k;
  }

  // Marks the whole block, with no limit by room or pair. A pair's LF keeps its escape bit, as
  // only the CR is in pairs.
  static void Classify(const uint8_t* s, uint32_t* escapes, uint32_t* pairs) {
    __m256i escape, pair;
    Classes(s, &escape, &pair);
    *escapes = Mask(escape);
    *pairs = Mask(pair);
  }

  // Marks each "=" and each blank followed by a blank, CR or LF. One byte ahead can't tell how a
  // run of blanks ends, so runs inside text stop here too.
  static uint32_t DecodeStops(const uint8_t* s) {
    const __m256i v = Load32(s);
    const __m256i next = Load32(s + 1);
    const __m256i nextHeld = _mm256_or_si256(_mm256_or_si256(Is(next, ' '), Is(next, '\t')),
                                             _mm256_or_si256(Is(next, '\r'), Is(next, '\n')));
    const __m256i blank = _mm256_or_si256(Is(v, ' '), Is(v, '\t'));
    return Mask(_mm256_or_si256(Is(v, '='), _mm256_and_si256(blank, nextHeld)));
  }

  // Reads s[0] to s[33]. For "=" CR LF at byte 5, bit 5 is set in equals, crNext and lfAfter
  // alike, even where the line end lies in the next block.
  static void DecodeMasks(const uint8_t* s, DecodeBlockMasks* m) {
    const __m256i v = Load32(s);
    const __m256i next = Load32(s + 1);
    const __m256i after = Load32(s + 2);
    const __m256i crNext = Is(next, '\r'), lfNext = Is(next, '\n');
    const __m256i held = _mm256_or_si256(_mm256_or_si256(Is(next, ' '), Is(next, '\t')),
                                         _mm256_or_si256(crNext, lfNext));
    const __m256i blank = _mm256_or_si256(Is(v, ' '), Is(v, '\t'));
    m->equals = Mask(Is(v, '='));
    m->heldBlanks = Mask(_mm256_and_si256(blank, held));
    m->crNext = Mask(crNext);
    m->lfNext = Mask(lfNext);
    m->lfAfter = Mask(Is(after, '\n'));
  }

  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes32(s, keep, lead, q);
  }

  // Stores all 32 bytes whatever the caller keeps, so q needs room for a whole block.
  static void Copy(uint8_t* q, const uint8_t* s) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), Load32(s));
  }
};

}  // namespace

int32_t QuotedPrintableEncodeCountAvx2(const uint8_t* p, int32_t length) {
  return QpEncodeCount<Avx2>(p, length);
}
// Passes n on to the walk, unlike the scalar writer, which ignores it.
void QuotedPrintableEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpEncodeWrite<Avx2>(p, length, q, n);
}
int32_t QuotedPrintableDecodeCountAvx2(const uint8_t* p, int32_t length) {
  return QpDecodeCount<Avx2>(p, length);
}
void QuotedPrintableDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpDecodeWrite<Avx2>(p, length, q, n);
}

}  // namespace kova
