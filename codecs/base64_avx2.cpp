// Base64 passes on 32-byte vectors (AVX2): 24 input bytes to 32 characters,
// 32 characters to 24 bytes, each 128-bit half doing the work of the 16-byte
// kernel. Leftovers go to the scalar groups.
#include <immintrin.h>
#include <stddef.h>
#include <string.h>

#include "base64.h"
#include "base64_kernels.h"
#include "simd_avx2.h"

namespace kova {
namespace {

inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
inline void Store(uint8_t* q, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), v); }

// The same 16 bytes in both halves of a vector.
inline __m256i BroadcastLane(__m128i v) { return _mm256_broadcastsi128_si256(v); }

// Hides a constant's value from the compiler, which then keeps it in a
// register across the loops instead of building it again in each.
// On 32-bit targets, with half the registers, the compiler's own choice of
// constants read from memory serves better.
inline __m256i InRegister(__m256i v) {
#if defined(__x86_64__)
  __asm__("" : "+x"(v));
#endif
  return v;
}

struct EncodeConstants {
  __m256i spread, downMask, downScale, upMask, upScale, fiftyOne, twentyFive, shift;
};

inline EncodeConstants MakeEncodeConstants() {
  return {
      // Each group's bytes b0 b1 b2 become the 16-bit words b0:b1 and b1:b2,
      // in which the four sextets sit at bits 10, 4 (first word), 6 and 0
      // (second).
      // The low half holds the 4 bytes before the block's first, the high
      // half starts at its 13th byte.
      InRegister(_mm256_setr_epi8(5, 4, 6, 5, 8, 7, 9, 8, 11, 10, 12, 11, 14, 13, 15, 14, 1, 0, 2,
                                  1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10)),
      // One multiply moves sextets 0 and 2 down to bit 0 of their words,
      // another moves sextets 1 and 3 up to bit 8: one sextet per byte.
      InRegister(_mm256_set1_epi32(0x0FC0FC00)),
      InRegister(_mm256_set1_epi32(0x04000040)),
      InRegister(_mm256_set1_epi32(0x003F03F0)),
      InRegister(_mm256_set1_epi32(0x01000010)),
      // The alphabet is five runs; the distance from a sextet to its
      // character is one per run: 0-25 take index 0, 26-51 index 1, 52-63
      // indexes 2-13.
      InRegister(_mm256_set1_epi8(51)),
      InRegister(_mm256_set1_epi8(25)),
      InRegister(BroadcastLane(
          _mm_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0))),
  };
}

// 24 bytes as 32 characters, 12 bytes to each half: those at 4 to 15 of the
// low half and at 0 to 11 of the high half. The multiply split into sextets
// and the offset table are the published AVX2 method (Mula and Lemire,
// "Faster Base64 Encoding and Decoding Using AVX2 Instructions", 2018).
inline __m256i EncodeVector(const EncodeConstants& k, __m256i in) {
  const __m256i words = _mm256_shuffle_epi8(in, k.spread);
  const __m256i down = _mm256_mulhi_epu16(_mm256_and_si256(words, k.downMask), k.downScale);
  const __m256i up = _mm256_mullo_epi16(_mm256_and_si256(words, k.upMask), k.upScale);
  const __m256i sextets = _mm256_or_si256(down, up);
  __m256i run = _mm256_subs_epu8(sextets, k.fiftyOne);
  run = _mm256_sub_epi8(run, _mm256_cmpgt_epi8(sextets, k.twentyFive));
  return _mm256_add_epi8(sextets, _mm256_shuffle_epi8(k.shift, run));
}

// 24 bytes at p as 32 characters; reads p[-4] to p[27], in one load.
inline __m256i EncodeBlock(const EncodeConstants& k, const uint8_t* p) {
  return EncodeVector(k, Load(p - 4));
}

struct DecodeConstants {
  __m256i nibble, rows, columns, slash, shift, pairScale, tripleScale, order, halves;
};

// A byte is classified by its two nibbles, with two pshufb look-ups (the
// same paper's method): rows[low] holds a bit for each
// column of the ASCII table (the high nibble) in which that row is in the
// alphabet, columns[high] the column's bit; a byte is a character when the
// two share a bit. Columns 4 and 6, and 5 and 7, hold the same rows. A byte
// from 0x80 on finds a zero row, as pshufb gives for a set top bit, so the
// low nibble needs no mask. padBit: "=" alone also has bit 0x80, which the
// counting pass uses to find it.
inline __m256i ValidRows(bool padBit) {
  const char d = static_cast<char>(padBit ? 0x84 : 0x04);
  return BroadcastLane(_mm_setr_epi8(0x0A, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E,
                                     0x0C, 0x05, 0x04, d, 0x04, 0x05));
}
inline __m256i ValidColumns() {
  return BroadcastLane(_mm_setr_epi8(0, 0, 0x01, static_cast<char>(0x82), 0x04, 0x08, 0x04, 0x08, 0,
                                     0, 0, 0, 0, 0, 0, 0));
}

inline DecodeConstants MakeDecodeConstants() {
  return {
      InRegister(_mm256_set1_epi8(0x0F)),
      InRegister(ValidRows(false)),
      InRegister(ValidColumns()),
      // One distance per column to the sextet, but "+" and "/" share one:
      // "/" takes index 1.
      InRegister(_mm256_set1_epi8('/')),
      InRegister(
          BroadcastLane(_mm_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0))),
      // Four sextets to a 24-bit number per 32-bit lane, its bytes high
      // first, 12 per half; then the halves side by side.
      InRegister(_mm256_set1_epi32(0x01400140)),
      InRegister(_mm256_set1_epi32(0x00011000)),
      InRegister(
          BroadcastLane(_mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1))),
      InRegister(_mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)),
  };
}

struct Classes {
  __m256i high;   // the high nibbles
  __m256i valid;  // nonzero in the bytes that are Base64 characters
};

inline Classes Classify(const DecodeConstants& k, __m256i x) {
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(x, 4), k.nibble);
  const __m256i valid =
      _mm256_and_si256(_mm256_shuffle_epi8(k.rows, x), _mm256_shuffle_epi8(k.columns, high));
  return {high, valid};
}

// 32 characters to 24 bytes at the front; `high` is their high nibbles.
// Sextets are packed by multiply-add (pmaddubsw, then pmaddwd), as in the
// same paper.
inline __m256i DecodeBlock(const DecodeConstants& k, __m256i x, __m256i high) {
  const __m256i column = _mm256_add_epi8(high, _mm256_cmpeq_epi8(x, k.slash));
  const __m256i values = _mm256_add_epi8(x, _mm256_shuffle_epi8(k.shift, column));
  const __m256i pairs = _mm256_maddubs_epi16(values, k.pairScale);
  const __m256i triples = _mm256_madd_epi16(pairs, k.tripleScale);
  return _mm256_shuffle_epi8(triples, k.order);
}

// The 24 bytes of a decoded block, 12 from each half.
inline void StoreDecoded(uint8_t* q, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 12), _mm256_extracti128_si256(v, 1));
}

// A bit per byte that is a character.
inline uint32_t ValidMask(__m256i valid) {
  return ~static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(valid, _mm256_setzero_si256())));
}

// One instruction: the avx2 kernel's record checks for POPCNT too.
inline int32_t BitCount32(uint32_t mask) { return __builtin_popcount(mask); }

inline int32_t Sum(__m256i counters) {
  const __m256i sums = _mm256_sad_epu8(counters, _mm256_setzero_si256());
  const __m128i half =
      _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
  return _mm_cvtsi128_si32(half) + _mm_cvtsi128_si32(_mm_srli_si128(half, 8));
}

}  // namespace

namespace {

// Encodes line by line from a line with `left` groups to go, each line in
// blocks of eight groups and a last shorter one, which is cut at the line's
// end (its extra characters are overwritten by the CR LF and the next line),
// as far as whole blocks fit in the input and the result, and for at most
// `lines` line breaks. A block reads 28 bytes and writes 32; p is at least 4
// bytes into the input.
inline void EncodeLinesChecked(const EncodeConstants& k, const uint8_t*& p, const uint8_t* end,
                               uint8_t*& out, uint8_t* outEnd, int32_t& left, int32_t groupsPerLine,
                               int32_t lines) {
  for (; lines > 0; --lines) {
    const ptrdiff_t byInput = (end - p - 4) / 24;
    const ptrdiff_t byOutput = (outEnd - out) / 32;
    const ptrdiff_t whole = left / 8;
    ptrdiff_t blocks = whole < byInput ? whole : byInput;
    if (byOutput < blocks) blocks = byOutput;
    left -= static_cast<int32_t>(8 * blocks);
    for (; blocks >= 2; blocks -= 2) {
      const __m256i first = EncodeBlock(k, p);
      const __m256i second = EncodeBlock(k, p + 24);
      Store(out, first);
      Store(out + 32, second);
      p += 48;
      out += 64;
    }
    for (; blocks > 0; --blocks) {
      Store(out, EncodeBlock(k, p));
      p += 24;
      out += 32;
    }
    if (left >= 8) return;  // the input or the result ends first
    if (left > 0) {
      if (end - p < 28 || outEnd - out < 32) return;
      Store(out, EncodeBlock(k, p));
      p += 3 * left;
      out += 4 * left;
    }
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    left = groupsPerLine;
  }
}

// Two lines of 76 characters and CR LF a step, from 114 bytes at p: four
// blocks of 16 groups each line, and one vector for the 3 groups left of
// each, a half per line, which also brings the line's CR LF. Every store
// reaches 2 bytes past its line's break, into the next line, whose first
// store comes later. Reads p[-4] to p[120] and writes 158 bytes a step.
inline void EncodeLines76(const EncodeConstants& k, const uint8_t*& p, uint8_t*& out,
                          ptrdiff_t steps) {
  // Bytes 12 and 13 of each half, past the tail's 12 characters.
  const __m256i breakAt =
      BroadcastLane(_mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0, 0));
  const __m256i crlf = _mm256_set1_epi16('\r' | '\n' << 8);
  for (; steps > 0; --steps) {
    const __m256i a0 = EncodeBlock(k, p);
    const __m256i a1 = EncodeBlock(k, p + 24);
    const __m256i b0 = EncodeBlock(k, p + 57);
    const __m256i b1 = EncodeBlock(k, p + 81);
    // Line one's last 3 groups in the low half, with a fourth (line two's
    // first) that its first block overwrites; line two's in the high half.
    const __m256i tailsIn =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(p + 44)), Load16(p + 105), 1);
    const __m256i tails = _mm256_blendv_epi8(EncodeVector(k, tailsIn), crlf, breakAt);
    Store(out, a0);
    Store(out + 32, a1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 64), _mm256_castsi256_si128(tails));
    Store(out + 78, b0);
    Store(out + 110, b1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 142), _mm256_extracti128_si256(tails, 1));
    p += 114;
    out += 156;
  }
}

}  // namespace

KOVA_KERNEL_ENTRY void Base64EncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                             int32_t n, int32_t lineWrap) {
  const int32_t groupsPerLine = Base64GroupsPerLine(lineWrap);
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* const outEnd = q + n;
  uint8_t* out = q;
  const EncodeConstants k = MakeEncodeConstants();
  if (end - p < 64) {
    Base64EncodeGroups(p, static_cast<int32_t>(end - p), out, groupsPerLine, 0);
    if (n > 0) q[n] = 0;
    return;
  }
  // Two groups the scalar way, so that every block can load the 4 bytes
  // before it; then the rest of the first line.
  out = Base64EncodeGroups(p, 6, out, groupsPerLine, 0);
  p += 6;
  int32_t left = groupsPerLine - 2 % groupsPerLine;
  if (groupsPerLine == INT32_MAX && (reinterpret_cast<uintptr_t>(out) & 3) == 0) {
    // Without breaks, one block and then as many of its groups as bring the
    // result to a 32-byte boundary: no store after it straddles two cache
    // lines.
    const int32_t groups = static_cast<int32_t>((0u - reinterpret_cast<uintptr_t>(out)) & 31) / 4;
    Store(out, EncodeBlock(k, p));
    p += 3 * groups;
    out += 4 * groups;
    left -= groups;
  }
  EncodeLinesChecked(k, p, end, out, outEnd, left, groupsPerLine, 1);
  // The lines that lie wholly inside the input and the result with a block
  // to spare, without a bound to check on the way.
  const int64_t lineInput = 3 * int64_t{groupsPerLine};
  const int64_t lineOutput = 4 * int64_t{groupsPerLine} + 2;
  if (groupsPerLine != INT32_MAX && left == groupsPerLine && end - p >= lineInput + 28 &&
      outEnd - out >= lineOutput + 32) {
    ptrdiff_t lines = static_cast<ptrdiff_t>((end - p - 28) / lineInput);
    const ptrdiff_t byOutput = static_cast<ptrdiff_t>((outEnd - out - 32) / lineOutput);
    if (byOutput < lines) lines = byOutput;
    if (groupsPerLine == 19) {
      // A pair of lines reads 7 bytes and writes 2 past itself, within the
      // block to spare that the count of lines keeps.
      const ptrdiff_t steps = lines / 2;
      EncodeLines76(k, p, out, steps);
      lines -= 2 * steps;
    }
    const int32_t whole = groupsPerLine / 8;
    const int32_t part = groupsPerLine % 8;
    for (; lines > 0; --lines) {
      int32_t blocks = whole;
      for (; blocks >= 2; blocks -= 2) {
        const __m256i first = EncodeBlock(k, p);
        const __m256i second = EncodeBlock(k, p + 24);
        Store(out, first);
        Store(out + 32, second);
        p += 48;
        out += 64;
      }
      if (blocks > 0) {
        Store(out, EncodeBlock(k, p));
        p += 24;
        out += 32;
      }
      if (part > 0) {
        Store(out, EncodeBlock(k, p));
        p += 3 * part;
        out += 4 * part;
      }
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  EncodeLinesChecked(k, p, end, out, outEnd, left, groupsPerLine, INT32_MAX);
  Base64EncodeGroups(p, static_cast<int32_t>(end - p), out, groupsPerLine, groupsPerLine - left);
  if (n > 0) q[n] = 0;
}

KOVA_KERNEL_ENTRY int32_t Base64DecodeCountAvx2(const uint8_t* p, int32_t length) {
  BuildBase64DecodeTable();
  if (length <= 0) return 0;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i rows = ValidRows(true);
  const __m256i columns = ValidColumns();
  // At most `length`: 32 bits hold it on every target.
  int32_t count = 0;
  while (end - s >= 32) {
    // Per-byte counters of foreign bytes, summed before they can wrap. A "="
    // counts as a character here but leaves its bit in `pads`: a round that
    // saw one is counted again block by block below. One block a step keeps
    // the live vectors within the eight registers of 32-bit targets.
    __m256i foreign = zero;
    __m256i pads = zero;
    const ptrdiff_t blocks = (end - s) / 32 < 255 ? (end - s) / 32 : 255;
    const uint8_t* const stop = s + 32 * blocks;
    for (const uint8_t* b = s; b < stop; b += 32) {
      const __m256i x = Load(b);
      const __m256i v = _mm256_and_si256(
          _mm256_shuffle_epi8(rows, x),
          _mm256_shuffle_epi8(columns, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
      foreign = _mm256_sub_epi8(foreign, _mm256_cmpeq_epi8(v, zero));
      pads = _mm256_or_si256(pads, v);
    }
    if (_mm256_movemask_epi8(pads) != 0) break;
    count += static_cast<int32_t>(32 * blocks) - Sum(foreign);
    s = stop;
  }
  const DecodeConstants k = MakeDecodeConstants();
  const __m256i pad = _mm256_set1_epi8('=');
  for (; end - s >= 32; s += 32) {
    const __m256i x = Load(s);
    const uint32_t valid = ValidMask(Classify(k, x).valid);
    const uint32_t pads = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, pad)));
    if (pads != 0) {
      // Only the characters before the first "=" count.
      return Base64DecodedLength(count + BitCount32(valid & ((pads & (0u - pads)) - 1)));
    }
    count += BitCount32(valid);
  }
  bool sawPad = false;
  return Base64DecodedLength(count + Base64CountCharacters(s, end, &sawPad));
}

namespace {

// The longest line the line loop takes; longer lines are rare and the
// general loop serves them well.
constexpr int32_t kMaxLineWidth = 1024;

// Decodes one line of `width` characters (kWidth when not zero), a multiple
// of 4 from 32 on, to 3/4 as many bytes at out, in whole blocks and one
// overlapping the one before for the rest; writes up to 8 bytes past them.
// Tells whether it was such a line, followed by CR LF; when not, what it
// wrote is overwritten by whatever decodes the line next.
template <int32_t kWidth>
inline bool DecodeLine(const DecodeConstants& k, const uint8_t* s, uint8_t* out, int32_t width) {
  const int32_t w = kWidth != 0 ? kWidth : width;
  __m256i least = _mm256_set1_epi8(-1);
  int32_t i = 0;
  for (; i + 32 <= w; i += 32) {
    const __m256i x = Load(s + i);
    const Classes classes = Classify(k, x);
    least = _mm256_min_epu8(least, classes.valid);
    StoreDecoded(out + i / 4 * 3, DecodeBlock(k, x, classes.high));
  }
  if (i < w) {
    const __m256i x = Load(s + w - 32);
    const Classes classes = Classify(k, x);
    least = _mm256_min_epu8(least, classes.valid);
    StoreDecoded(out + (w - 32) / 4 * 3, DecodeBlock(k, x, classes.high));
  }
  uint16_t breakBytes;
  memcpy(&breakBytes, s + w, 2);
  return breakBytes == ('\r' | '\n' << 8) && ValidMask(least) == 0xFFFFFFFFu;
}

// Two lines of `width` characters, each followed by CR LF, as DecodeLine
// does them, for widths whose last block holds at most 16 characters: the
// two last blocks, 16 bytes of each line, share one vector.
template <int32_t kWidth>
inline bool DecodeLinePair(const DecodeConstants& k, const uint8_t* s, uint8_t* out,
                           int32_t width) {
  const int32_t w = kWidth != 0 ? kWidth : width;
  const int32_t bytes = w / 4 * 3;
  const uint8_t* const s2 = s + w + 2;
  const __m256i x =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Load16(s + w - 16)), Load16(s2 + w - 16), 1);
  const Classes classes = Classify(k, x);
  __m256i least = classes.valid;
  const __m256i tails = DecodeBlock(k, x, classes.high);
  // Each line's stores in order: the first line's last one reaches 4 bytes
  // into the second line's.
  for (int32_t i = 0; i + 32 <= w; i += 32) {
    const __m256i x1 = Load(s + i);
    const Classes classes1 = Classify(k, x1);
    least = _mm256_min_epu8(least, classes1.valid);
    StoreDecoded(out + i / 4 * 3, DecodeBlock(k, x1, classes1.high));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + bytes - 12), _mm256_castsi256_si128(tails));
  for (int32_t i = 0; i + 32 <= w; i += 32) {
    const __m256i x2 = Load(s2 + i);
    const Classes classes2 = Classify(k, x2);
    least = _mm256_min_epu8(least, classes2.valid);
    StoreDecoded(out + bytes + i / 4 * 3, DecodeBlock(k, x2, classes2.high));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * bytes - 12),
                   _mm256_extracti128_si256(tails, 1));
  uint16_t break1;
  uint16_t break2;
  memcpy(&break1, s + w, 2);
  memcpy(&break2, s2 + w, 2);
  return (break1 == ('\r' | '\n' << 8)) & (break2 == ('\r' | '\n' << 8)) &
         (ValidMask(least) == 0xFFFFFFFFu);
}

// Lines of `width` characters and CR LF, as long as they come and fit.
template <int32_t kWidth>
inline void DecodeLines(const DecodeConstants& k, const uint8_t*& s, const uint8_t* end,
                        uint8_t*& out, uint8_t* outEnd, int32_t width) {
  const int32_t w = kWidth != 0 ? kWidth : width;
  const int32_t bytes = w / 4 * 3;
  ptrdiff_t lines = (end - s) / (w + 2);
  const ptrdiff_t byOutput = (outEnd - out - 8) / bytes;
  if (byOutput < lines) lines = byOutput;
  if (w % 32 != 0 && w % 32 <= 16) {
    for (; lines >= 2; lines -= 2) {
      if (!DecodeLinePair<kWidth>(k, s, out, w)) break;
      s += 2 * (w + 2);
      out += 2 * bytes;
    }
  }
  for (; lines > 0; --lines) {
    if (!DecodeLine<kWidth>(k, s, out, w)) return;
    s += w + 2;
    out += bytes;
  }
}

}  // namespace

KOVA_KERNEL_ENTRY void Base64DecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                             int32_t n) {
  const uint8_t* s = p;
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* out = q;
  uint8_t* const outEnd = q + n;
  const DecodeConstants k = MakeDecodeConstants();
  // A block's characters, moved together when it holds foreign bytes.
  alignas(32) uint8_t packed[40] = {};
  // Where the line being read began, when nothing but characters came since
  // (else null), and the width of the line before it: two lines of the same
  // width, ended by CR LF, send the text to the line loop.
  const uint8_t* lineStart = s;
  ptrdiff_t lastWidth = -1;
  // A block reads 32 bytes and writes 32, of which the bytes of its whole
  // groups stay; the rest is overwritten by the next block.
  for (;;) {
    // Two blocks at a time while both are all characters, with the bounds
    // taken up front.
    ptrdiff_t pairs = (end - s) / 64;
    const ptrdiff_t byOutput = (outEnd - out - 8) / 48;
    if (byOutput < pairs) pairs = byOutput;
    for (; pairs > 0; --pairs) {
      const __m256i x0 = Load(s);
      const __m256i x1 = Load(s + 32);
      const Classes c0 = Classify(k, x0);
      const Classes c1 = Classify(k, x1);
      if (ValidMask(_mm256_min_epu8(c0.valid, c1.valid)) != 0xFFFFFFFFu) break;
      StoreDecoded(out, DecodeBlock(k, x0, c0.high));
      StoreDecoded(out + 24, DecodeBlock(k, x1, c1.high));
      s += 64;
      out += 48;
    }
    if (end - s < 32 || outEnd - out < 32) break;
    const __m256i x = Load(s);
    const Classes classes = Classify(k, x);
    const uint32_t valid = ValidMask(classes.valid);
    if (valid == 0xFFFFFFFFu) {
      StoreDecoded(out, DecodeBlock(k, x, classes.high));
      s += 32;
      out += 24;
      continue;
    }
    const int32_t start = __builtin_ctz(~valid);
    // s[start + 1] is at most the input's terminating byte.
    if (s[start] == '\r' && s[start + 1] == '\n') {
      const uint8_t* const lineEnd = s + start;
      const ptrdiff_t width = lineStart != nullptr ? lineEnd - lineStart : -1;
      if (width == lastWidth && width % 4 == 0 && width >= 32 && width <= kMaxLineWidth &&
          start % 4 == 0) {
        // The characters before the break are whole groups: decode them,
        // then the lines that follow.
        StoreDecoded(out, DecodeBlock(k, x, classes.high));
        out += start / 4 * 3;
        s = lineEnd + 2;
        if (width == 76) {
          DecodeLines<76>(k, s, end, out, outEnd, 76);
        } else {
          DecodeLines<0>(k, s, end, out, outEnd, static_cast<int32_t>(width));
        }
        lineStart = s;
        continue;
      }
      lastWidth = width;
      lineStart = lineEnd + 2;
    } else {
      lineStart = nullptr;
      lastWidth = -1;
    }
    // Most often one run of foreign bytes (a line break) lies inside the
    // block: then the characters after it, loaded again from just past the
    // run, complete the block.
    const uint32_t after = valid >> start;
    if (after != 0 && end - s >= 64) {
      const __m256i positions =
          _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                           21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
      const int32_t run = __builtin_ctz(after);
      const __m256i joined = _mm256_blendv_epi8(
          x, Load(s + run),
          _mm256_cmpgt_epi8(positions, _mm256_set1_epi8(static_cast<char>(start - 1))));
      const Classes joinedClasses = Classify(k, joined);
      if (ValidMask(joinedClasses.valid) == 0xFFFFFFFFu) {
        StoreDecoded(out, DecodeBlock(k, joined, joinedClasses.high));
        s += 32 + run;
        out += 24;
        continue;
      }
    }
    lineStart = nullptr;
    const int32_t characters = BitCount32(valid);
    if (characters < 4) {
      // Too sparse for a whole group here: one group the scalar way, which
      // also moves past the block when it is empty.
      s = Base64DecodeGroups(s, end, out, out + 3);
      out += 3;
      continue;
    }
    uint8_t* to = packed;
    for (int chunk = 0; chunk < 4; ++chunk) {
      const uint32_t bits = (valid >> (8 * chunk)) & 0xFF;
      Store8(to, _mm_shuffle_epi8(Load8(s + 8 * chunk), Load8(kCompactTable.rows[bits])));
      to += kCompactTable.counts[bits];
    }
    const __m256i gathered = Load(packed);
    StoreDecoded(out, DecodeBlock(k, gathered, Classify(k, gathered).high));
    out += 3 * (characters / 4);
    s += Base64NextBlock(valid, characters, 32);
  }
  Base64DecodeGroups(s, end, out, outEnd);
  if (n > 0) q[n] = 0;
}

}  // namespace kova
