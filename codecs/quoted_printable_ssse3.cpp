// Quoted-printable passes on 16-byte blocks (SSSE3): the classes of 16 bytes
// at once, the encoder's columns by a prefix sum of the characters each byte
// takes, escapes expanded by byte shuffles.
#include <immintrin.h>

#include "quoted_printable_kernels.h"
#include "quoted_printable_simd.h"
#include "simd_ssse3.h"

namespace kova {
namespace {

inline __m128i Is(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
inline uint32_t Mask(__m128i v) { return static_cast<uint32_t>(_mm_movemask_epi8(v)); }

// Stateless block operations, handed to the walk templates as a type. Free and Classify share
// Classes for encoding; DecodeStops and DecodeMasks test decoder input directly.
struct Ssse3 {
  static constexpr int32_t kBlock = 16;

  // escape: bytes the walk escapes if it reaches them; pair: the CR of a
  // CR LF pair. Reads s[0] to s[kBlock].
  static void Classes(const uint8_t* s, __m128i* escape, __m128i* pair) {
    const __m128i v = Load16(s);
    const __m128i next = Load16(s + 1);
    // 0x21 to 0x7E, then without "." and "=".
    const __m128i offset = _mm_sub_epi8(v, _mm_set1_epi8(0x21));
    // An unsigned "at most" built from min and equality. Bytes below 0x21 wrap to large offsets
    // and fail too: a space gives 0xFF, whose minimum with 0x5D is not itself.
    const __m128i printable =
        _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x7E - 0x21)), offset);
    const __m128i plain = _mm_andnot_si128(_mm_or_si128(Is(v, '.'), Is(v, '=')), printable);
    const __m128i blank = _mm_or_si128(Is(v, ' '), Is(v, '\t'));
    const __m128i nextEnds = _mm_or_si128(Is(next, '\r'), Is(next, '\n'));
    // A blank is literal only when no CR or LF follows. No length is passed in, so a blank that
    // ends the data cannot be told apart here.
    const __m128i literal = _mm_or_si128(plain, _mm_andnot_si128(nextEnds, blank));
    *pair = _mm_and_si128(Is(v, '\r'), Is(next, '\n'));
    *escape = _mm_cmpeq_epi8(_mm_or_si128(literal, *pair), _mm_setzero_si128());
  }

  // Returns how many leading bytes start less than room characters on and come before any CR LF
  // pair; bit k of *escapes marks byte k as an escape.
  static int32_t Free(const uint8_t* s, int32_t room, uint32_t* escapes) {
    __m128i escape, pair;
    Classes(s, &escape, &pair);
    const uint32_t pairs = Mask(pair);
    int32_t k = pairs == 0 ? kBlock : __builtin_ctz(pairs);
    uint32_t escaped = Mask(escape);
    // Without escapes a byte's column offset is its index, so the prefix sum is not needed.
    if (escaped == 0) {
      if (k > room) k = room;
    } else {
      // Column before each byte: the characters of the bytes before it,
      // 1 for a literal and 3 for an escape.
      const __m128i width = _mm_add_epi8(_mm_set1_epi8(1), _mm_and_si128(escape, _mm_set1_epi8(2)));
      // Each doubling shift widens the span summed, 2, 4, 8, then 16 bytes. Widths 3, 1, 1 give
      // sums 3, 4, 5 and so columns 0, 3, 4 before each byte.
      __m128i sum = _mm_add_epi8(width, _mm_slli_si128(width, 1));
      sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
      sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
      sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
      const __m128i before = _mm_sub_epi8(sum, width);  // at most 45
      // The compare is signed, so room must stay within 127. With room 4 and columns 0, 3, 4, two
      // bytes fit. The upper bits are set so that ~fits is zero exactly when all 16 fit, a case
      // __builtin_ctz must not be given.
      const uint32_t fits =
          Mask(_mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(room)), before)) | ~0xFFFFu;
      const int32_t fitting = ~fits == 0 ? kBlock : __builtin_ctz(~fits);
      if (k > fitting) k = fitting;
      escaped &= LowBits(k);
    }
    *escapes = escaped;
    return k;
  }

  // Neither room nor a pair cuts these masks. The LF of a pair still has its escape bit set, as
  // only the CR counts as the pair.
  static void Classify(const uint8_t* s, uint32_t* escapes, uint32_t* pairs) {
    __m128i escape, pair;
    Classes(s, &escape, &pair);
    *escapes = Mask(escape);
    *pairs = Mask(pair);
  }

  // A single blank before an ordinary byte is no stop, since it decodes to itself. In two blanks
  // before a letter, only the first is marked. Reads s[0] to s[kBlock].
  static uint32_t DecodeStops(const uint8_t* s) {
    const __m128i v = Load16(s);
    const __m128i next = Load16(s + 1);
    const __m128i nextHeld = _mm_or_si128(_mm_or_si128(Is(next, ' '), Is(next, '\t')),
                                          _mm_or_si128(Is(next, '\r'), Is(next, '\n')));
    const __m128i blank = _mm_or_si128(Is(v, ' '), Is(v, '\t'));
    return Mask(_mm_or_si128(Is(v, '='), _mm_and_si128(blank, nextHeld)));
  }

  // Reads two bytes past the block, up to s[kBlock + 1]. Bit k of each mask concerns position k,
  // so "=" CR LF at k sets bit k of equals, crNext and lfAfter together.
  static void DecodeMasks(const uint8_t* s, DecodeBlockMasks* m) {
    const __m128i v = Load16(s);
    const __m128i next = Load16(s + 1);
    const __m128i after = Load16(s + 2);
    const __m128i crNext = Is(next, '\r'), lfNext = Is(next, '\n');
    const __m128i held =
        _mm_or_si128(_mm_or_si128(Is(next, ' '), Is(next, '\t')), _mm_or_si128(crNext, lfNext));
    const __m128i blank = _mm_or_si128(Is(v, ' '), Is(v, '\t'));
    m->equals = Mask(Is(v, '='));
    m->heldBlanks = Mask(_mm_and_si128(blank, held));
    m->crNext = Mask(crNext);
    m->lfNext = Mask(lfNext);
    m->lfAfter = Mask(Is(after, '\n'));
  }

  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes16(s, keep, lead, q);
  }

  // Always writes 16 bytes, so q needs that much room even when fewer are wanted.
  static void Copy(uint8_t* q, const uint8_t* s) { Store16(q, Load16(s)); }
};

}  // namespace

int32_t QuotedPrintableEncodeCountSsse3(const uint8_t* p, int32_t length) {
  return QpEncodeCount<Ssse3>(p, length);
}
void QuotedPrintableEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpEncodeWrite<Ssse3>(p, length, q, n);
}
int32_t QuotedPrintableDecodeCountSsse3(const uint8_t* p, int32_t length) {
  return QpDecodeCount<Ssse3>(p, length);
}
void QuotedPrintableDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QpDecodeWrite<Ssse3>(p, length, q, n);
}

}  // namespace kova
