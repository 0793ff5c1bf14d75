// Base64 passes on 16-byte vectors (SSSE3): 12 input bytes to 16 characters,
// 16 characters to 12 bytes. Leftovers go to the scalar groups.
#include <tmmintrin.h>

#include "base64.h"
#include "base64_kernels.h"
#include "simd_ssse3.h"

namespace kova {
namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Store(uint8_t* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); }

// The first 12 bytes of `in` as 16 characters.
inline __m128i EncodeBlock(__m128i in) {
  // Each group's bytes b0 b1 b2 become the 16-bit words b0:b1 and b1:b2, in
  // which the four sextets sit at bits 10, 4 (first word), 6 and 0 (second).
  const __m128i words =
      _mm_shuffle_epi8(in, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  // One multiply moves sextets 0 and 2 down to bit 0 of their words, another
  // moves sextets 1 and 3 up to bit 8: one sextet per byte, in order.
  const __m128i down =
      _mm_mulhi_epu16(_mm_and_si128(words, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
  const __m128i up =
      _mm_mullo_epi16(_mm_and_si128(words, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
  const __m128i sextets = _mm_or_si128(down, up);
  // The alphabet is five runs; the distance from a sextet to its character
  // is one per run: 0-25 take index 0, 26-51 index 1, 52-63 indexes 2-13.
  __m128i run = _mm_subs_epu8(sextets, _mm_set1_epi8(51));
  run = _mm_sub_epi8(run, _mm_cmpgt_epi8(sextets, _mm_set1_epi8(25)));
  const __m128i shift =
      _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
  return _mm_add_epi8(sextets, _mm_shuffle_epi8(shift, run));
}

// Classifies a byte by its two nibbles: a bit per column of the ASCII table
// (the high nibble), set in the low-nibble entry of each row not in the
// alphabet there. Bit 0x10 stands for the columns without any character.
struct Classes {
  __m128i high;     // the high nibbles
  __m128i foreign;  // nonzero in the bytes that are not Base64 characters
};

inline Classes Classify(__m128i x) {
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
  const __m128i rows = _mm_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                     0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m128i columns = _mm_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10,
                                        0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  const __m128i foreign = _mm_and_si128(_mm_shuffle_epi8(rows, _mm_and_si128(x, nibble)),
                                        _mm_shuffle_epi8(columns, high));
  return {high, foreign};
}

// Characters to 12 bytes at the front; `high` is their high nibbles.
inline __m128i DecodeBlock(__m128i x, __m128i high) {
  // One distance per column, but "+" and "/" share one: "/" takes index 1.
  const __m128i column = _mm_add_epi8(high, _mm_cmpeq_epi8(x, _mm_set1_epi8('/')));
  const __m128i shift = _mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i values = _mm_add_epi8(x, _mm_shuffle_epi8(shift, column));
  // Four sextets to a 24-bit number per 32-bit lane, then its bytes high
  // first.
  const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
  const __m128i triples = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
  return _mm_shuffle_epi8(triples,
                          _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
}

inline __m128i DecodeBlock(__m128i x) { return DecodeBlock(x, Classify(x).high); }

inline uint32_t ValidMask(__m128i foreign) {
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(foreign, _mm_setzero_si128())));
}

inline int32_t BitCount16(uint32_t mask) {
  return kCompactTable.counts[mask & 0xFF] + kCompactTable.counts[mask >> 8];
}

}  // namespace

KOVA_KERNEL_ENTRY void Base64EncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                              int32_t n, int32_t lineWrap) {
  const int32_t groupsPerLine = Base64GroupsPerLine(lineWrap);
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* const outEnd = q + n;
  uint8_t* out = q;
  // Line by line, each in blocks of up to four groups: a block that passes
  // the line's end is cut there (its extra characters are overwritten by
  // the CR LF and the next line). A block reads 16 bytes and writes 16.
  int32_t left = groupsPerLine;
  for (;;) {
    while (left > 0) {
      if (end - p < 16 || outEnd - out < 16) goto leftovers;
      Store(out, EncodeBlock(Load(p)));
      const int32_t groups = left < 4 ? left : 4;
      p += 3 * groups;
      out += 4 * groups;
      left -= groups;
    }
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    left = groupsPerLine;
  }
leftovers:
  Base64EncodeGroups(p, static_cast<int32_t>(end - p), out, groupsPerLine, groupsPerLine - left);
  if (n > 0) q[n] = 0;
}

KOVA_KERNEL_ENTRY int32_t Base64DecodeCountSsse3(const uint8_t* p, int32_t length) {
  BuildBase64DecodeTable();
  if (length <= 0) return 0;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  const __m128i pad = _mm_set1_epi8('=');
  // At most `length`: 32 bits hold it on every target.
  int32_t count = 0;
  while (end - s >= 16) {
    // Per-byte counters, summed before they can wrap.
    __m128i counters = _mm_setzero_si128();
    const uint8_t* const stop = s + 16 * ((end - s) / 16 < 255 ? (end - s) / 16 : 255);
    for (; s < stop; s += 16) {
      const __m128i x = Load(s);
      const __m128i valid = _mm_cmpeq_epi8(Classify(x).foreign, _mm_setzero_si128());
      const uint32_t pads = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, pad)));
      if (pads != 0) {
        // Only the characters before the first "=" count.
        const uint32_t before =
            static_cast<uint32_t>(_mm_movemask_epi8(valid)) & ((pads & (0u - pads)) - 1);
        counters = _mm_sad_epu8(counters, _mm_setzero_si128());
        count += _mm_cvtsi128_si32(counters) + _mm_cvtsi128_si32(_mm_srli_si128(counters, 8));
        return Base64DecodedLength(count + BitCount16(before));
      }
      counters = _mm_sub_epi8(counters, valid);
    }
    counters = _mm_sad_epu8(counters, _mm_setzero_si128());
    count += _mm_cvtsi128_si32(counters) + _mm_cvtsi128_si32(_mm_srli_si128(counters, 8));
  }
  bool sawPad = false;
  return Base64DecodedLength(count + Base64CountCharacters(s, end, &sawPad));
}

KOVA_KERNEL_ENTRY void Base64DecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                              int32_t n) {
  const uint8_t* s = p;
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* out = q;
  uint8_t* const outEnd = q + n;
  // A block's characters, moved together when it holds foreign bytes.
  alignas(16) uint8_t packed[24] = {};
  // A block reads 16 bytes and writes 16, of which the bytes of its whole
  // groups stay; the rest is overwritten by the next block.
  while (end - s >= 16 && outEnd - out >= 16) {
    const __m128i x = Load(s);
    const Classes classes = Classify(x);
    const uint32_t valid = ValidMask(classes.foreign);
    if (valid == 0xFFFF) {
      Store(out, DecodeBlock(x, classes.high));
      s += 16;
      out += 12;
      continue;
    }
    const int32_t characters = BitCount16(valid);
    if (characters < 4) {
      // Too sparse for a whole group here: one group the scalar way, which
      // also moves past the block when it is empty.
      s = Base64DecodeGroups(s, end, out, out + 3);
      out += 3;
      continue;
    }
    const uint32_t low = valid & 0xFF;
    Store8(packed, _mm_shuffle_epi8(Load8(s), Load8(kCompactTable.rows[low])));
    Store8(packed + kCompactTable.counts[low],
           _mm_shuffle_epi8(Load8(s + 8), Load8(kCompactTable.rows[valid >> 8])));
    Store(out, DecodeBlock(Load(packed)));
    out += 3 * (characters / 4);
    s += Base64NextBlock(valid, characters, 16);
  }
  Base64DecodeGroups(s, end, out, outEnd);
  if (n > 0) q[n] = 0;
}

}  // namespace kova
