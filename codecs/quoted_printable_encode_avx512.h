// The quoted-printable encoder of the avx512 kernel, over blocks of 63
// bytes (three pieces of 21) of the Zmm layer (simd_avx512.h), 16 blocks a
// chunk; one walk for both passes.
//
// One 128-byte look-up and compare masks of the bytes and of the bytes one
// on classify a block: the bytes to escape (blanks before a CR, an LF or
// the data's end among them) and the CRs of CR LF pairs. The block's text
// is the URL encoder's three slots a byte (UrlWide::RowsOf,
// UrlWide::PieceText) with "=" for lead, one compress a piece, CR LF pairs
// as they stand. A chunk's text, without soft breaks, is staged in one
// buffer; in it a CR is a pair's (a lone one is escaped), and a list of
// their offsets comes from one compress of each 64 bytes. Then one step a
// line decides its soft breaks: from a line's start P, the line breaks
// before the first "=" 68 columns on, else 75 columns on, unless its pair
// comes first (Breaks). The writer copies the staged text out with the
// breaks between; the count is the length, twice the escapes and three for
// each soft break.
//
// Text whose lines end in CR LF is counted apart, by its lines
// (LinesCount): in pieces that end past a pair, from escape masks and the
// pairs' offsets alone, with no text staged.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H
#define KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H

#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "quoted_printable_encode_simd.h"
#include "quoted_printable_walk.h"
#include "result_length.h"
#include "url_component_avx512.h"

namespace kova {
namespace {

struct QpEncodeWideTables {
  // By ASCII byte: 0x80 for a plain literal, 0x40 for a space or a tab,
  // from the walk's own predicates.
  alignas(64) uint8_t classes[128];
  // Byte 2i: i, the look-up that widens a vector's first 32 bytes to 16
  // bits (the odd bytes masked to 0).
  alignas(64) uint8_t widen[64];
  // Byte k of 64-bit lane j: j + k, the look-up that makes lane j the 8
  // bytes from byte j on.
  alignas(64) uint8_t lanes[64];
  // Byte k of each 64-bit lane: k, the bits a multishift takes from bit k on.
  alignas(64) uint8_t shifts[64];
  // By 7 bits: the lowest set one, or 7 for none.
  alignas(64) uint8_t lowest7[128];
  // kQpClasses.lineEnds in each 16-byte lane.
  alignas(64) uint8_t lineEnds[64];
};
constexpr QpEncodeWideTables BuildQpEncodeWideTables() {
  QpEncodeWideTables t{};
  for (int32_t c = 0; c < 128; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    t.classes[c] = IsPlainLiteral(b) ? 0x80 : IsBlank(b) ? 0x40 : 0;
  }
  for (int32_t k = 0; k < 64; ++k) {
    t.lineEnds[k] = kQpClasses.lineEnds[k % 16];
    t.widen[k] = static_cast<uint8_t>(k / 2);
    t.lanes[k] = static_cast<uint8_t>(k / 8 + k % 8);
    t.shifts[k] = static_cast<uint8_t>(k % 8);
  }
  for (int32_t v = 0; v < 128; ++v) {
    int32_t lowest = 0;
    while (lowest < 7 && (v >> lowest & 1) == 0) ++lowest;
    t.lowest7[v] = static_cast<uint8_t>(lowest);
  }
  return t;
}
constexpr QpEncodeWideTables kQpEncodeWide = BuildQpEncodeWideTables();

template <class Z>
struct QpEncodeWide {
  using V = typename Z::V;
  using M = typename Z::M;
  static constexpr int32_t kBlockBytes = 63;
  static constexpr int32_t kChunkBlocks = 16;
  static constexpr int32_t kChunkText = kChunkBlocks * 3 * kBlockBytes;  // at the most
  // A pair's CR in each 2 bytes of input at the most (the pair's LF may
  // fall in the next chunk).
  static constexpr int32_t kChunkPairs = kChunkBlocks * kBlockBytes / 2 + 1;
  // Soft breaks lie 68 columns apart or more; one slot more for a step's
  // store of a break it does not take.
  static constexpr int32_t kChunkBreaks = kChunkText / kEscapeBreakColumn + 2;
  // Zeros after the staged text, where the last 64-byte reads reach.
  static constexpr int32_t kTextAfter = 128;
  static_assert(kLineLimit - kEscapeBreakColumn == 7, "7 columns where an escape starts a line");
  static_assert(kChunkText < 65536, "pair offsets fit 16 bits");
  // The words of the leads in a chunk's text (bits 64 to 127 of the
  // stream for its first 64 bytes; zeros before and after).
  static constexpr int32_t kLeadWords = kChunkText / 64 + 16;
  // A chunk's text with a pair in each so many bytes or more, on average,
  // is broken into lines by CutFrom's bits.
  static constexpr int32_t kPairedLine = 128;

  // kQpEncodeWide.classes of each byte (0 from 0x80 on).
  static V Classes(V x) {
    return Z::LookupAscii(Z::Load(kQpEncodeWide.classes), x, Z::Load(kQpEncodeWide.classes + 64));
  }

  // The escapes among a block's valid bytes x, whose bytes one on are next
  // (CRs past the data's end, before which a blank is escaped, as before
  // the data's end, and a CR too); lfFirst marks a pair's LF as its first
  // byte. pairs gets the CRs of its CR LF pairs. As bytes that are 0 where
  // escaped, so that the masks take one test: made by opmask instructions
  // instead, the staged walk took 4 to 8 % longer (its count of random
  // bytes in 32-bit code 6 to 14 %).
  static M EscapesOf(V x, V next, M valid, M lfFirst, M& pairs) {
    const V classes = Classes(x);
    pairs = Z::EqWhere(Z::EqWhere(valid, next, kLf), x, kCr);
    // Plain literals, and blanks before a byte that is no CR or LF.
    const V lineEndGap = Z::Xor(Z::Shuffle16(Z::Load(kQpEncodeWide.lineEnds), next), next);
    const V kept =
        Z::OrAnd(Z::Min(Z::And(classes, Z::Splat(0x40)), lineEndGap), classes, Z::Splat(0x80));
    const M pairBytes = Z::Either(Z::Either(pairs, Z::template Up<1>(pairs)), lfFirst);
    return Z::ZeroWhere(Z::Without(valid, pairBytes), kept);
  }

  // The bytes one on from s, where the data's last `left` bytes begin (1
  // to 65), with CRs read past its end, as EscapesOf takes them.
  static V NextOrCrs(const uint8_t* s, int32_t left) {
    const M inData = Z::First(left - 1);
    return Z::Select(inData, Z::Splat(kCr), Z::LoadFirst(s + 1, inData));
  }

  // A block's text in pieces (21 bytes each, 63 slots), packed.
  struct Pieces {
    V text[3];
    int32_t count[3];
  };
  // kCounted: the counts are the caller's, made from the escape mask.
  template <bool kCounted = false>
  static Pieces PiecesOf(V x, M escaped, int32_t bytes) {
    const typename UrlWide<Z>::EscapeRows rows = UrlWide<Z>::RowsOf(x, escaped, '=');
    Pieces pieces;
    // Unrolled, so that the pieces stay in registers.
#pragma GCC unroll 3
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t inPiece = bytes - 21 * k;
      const int32_t slots = inPiece >= 21 ? 63 : inPiece > 0 ? 3 * inPiece : 0;
      const V text = UrlWide<Z>::PieceText(rows, k);
      const M keep = Z::LowWhere(Z::First(slots), text);
      // Over itself, as StoreOffsets compresses in 32-bit code, where a
      // compress into a register the compiler reuses waits for its last
      // value: its bytes past the kept ones are left as they were, and
      // the next store, or the zeros after the staged text, overwrites
      // them.
      pieces.text[k] = Z::CompressOver(keep, text);
      if constexpr (!kCounted) pieces.count[k] = Z::Count(keep);
    }
    return pieces;
  }

  // Where the line from P breaks, if nothing ends it first: before the
  // first "=" from P + 68 to P + 74, else at P + 75. In pointer-wide
  // numbers: on x86_64 a 32-bit one would be widened on every step.
  //
  // Two forms of the same. kTable: leads holds, for each offset of the
  // text (and 64 before it, and past it, where there is none), how far on
  // the first "=" of the 7 bytes from there is (7 for none), so that a
  // step waits on one load, for lines that break again and again. Else
  // leads is the text's "=" as bits from bit 64 on (zeros before and past
  // them), and the 7 bits come from one 32-bit load, with no table made:
  // for lines that end at their pairs, whose steps wait on no other line.
  template <bool kTable>
  static intptr_t CutFrom(const uint8_t* leads, intptr_t P) {
    const intptr_t from = P + kEscapeBreakColumn;
    if constexpr (kTable) return from + leads[from];
    const intptr_t bit = from + 64;
    uint32_t word;
    memcpy(&word, leads + (bit >> 3), sizeof word);
    return from + LowestBit((word >> (bit & 7)) | 0x80);
  }

  // One block from s into text at textLength (both moved on past it).
  // kWhole: 63 bytes and the byte after them are there, so that every
  // mask and count below is a constant where the data's end would make
  // it one more variable (staging ran at twice the speed this way).
  // lfFirst carries a pair's LF from block to block; anyPairs collects
  // the pairs' CRs. kSparse: the writer's, for text with few escapes,
  // where a block with none is its own text.
  template <bool kWrite, bool kWhole, bool kSparse>
  [[gnu::always_inline]] static inline void StageBlock(const uint8_t*& s, const uint8_t* end,
                                                       uint8_t* text, int32_t& textLength,
                                                       M& lfFirst, int64_t& escapes, M& anyPairs) {
    // A whole block and the byte after it, or the data's last bytes,
    // with CRs read past them.
    const int32_t left = kWhole ? kBlockBytes + 2 : static_cast<int32_t>(end - s);
    const int32_t bytes = left > kBlockBytes ? kBlockBytes : left;
    V x, next;
    if (left > kBlockBytes + 1) {
      // Held in 32-bit code, which would load them again for each use:
      // so, the 32-bit DLL's writer of random bytes took 1.1 to 1.3 times
      // as long in a harness, at most of the result's places tried.
      x = Z::Load(s);
      next = Z::Load(s + 1);
      if constexpr (Z::kEightVectorRegisters) {
        x = Z::Held(x);
        next = Z::Held(next);
      }
    } else {
      x = Z::LoadFirst(s, Z::First(left));
      next = NextOrCrs(s, left);
    }
    M blockPairs;
    const M escaped = EscapesOf(x, next, Z::First(bytes), lfFirst, blockPairs);
    lfFirst = Z::template Down<kBlockBytes - 1>(blockPairs);
    anyPairs = Z::Either(anyPairs, blockPairs);
    if (kSparse && Z::None(escaped)) {
      Z::Store(text + textLength, x);
      textLength += bytes;
      s += bytes;
      return;
    }
    Pieces pieces;
    if constexpr (kWhole && !Z::kMasksInGeneralRegisters) {
      // In 32-bit code the pieces' lengths come from the escape mask's
      // halves, as the URL encoder's: each keep mask's count would move
      // six halves out of the opmask registers (0.9 of the count's time,
      // 0.94 to 0.97 of the writer's; the pieces' escapes by three shifts
      // of the mask, each moved out once, were no faster).
      pieces = PiecesOf<true>(x, escaped, bytes);
      UrlWide<Z>::PieceLengths(escaped, pieces.count);
      if constexpr (!kWrite) {
        escapes += (pieces.count[0] + pieces.count[1] + pieces.count[2] - kBlockBytes) / 2;
      }
    } else {
      // The writer's caller needs no count.
      if constexpr (!kWrite) escapes += Z::Count(escaped);
      pieces = PiecesOf(x, escaped, bytes);
    }
    Z::Store(text + textLength, pieces.text[0]);
    textLength += pieces.count[0];
    Z::Store(text + textLength, pieces.text[1]);
    textLength += pieces.count[1];
    Z::Store(text + textLength, pieces.text[2]);
    textLength += pieces.count[2];
    s += bytes;
  }

  // Up to kChunkBlocks blocks from *s into text; returns the text's length.
  // pairs is set where any block had a pair.
  template <bool kWrite, bool kSparse>
  static int32_t Stage(const uint8_t*& s, const uint8_t* end, uint8_t* text, M& lfFirst,
                       int64_t& escapes, bool& pairs) {
    int32_t textLength = 0;
    M anyPairs = 0;
    // The whole blocks counted first: in 32-bit code end would be read
    // from the stack every block.
    const ptrdiff_t fit = (end - s - 2) / kBlockBytes;
    int32_t b = fit < kChunkBlocks ? static_cast<int32_t>(fit) : kChunkBlocks;
    for (int32_t k = 0; k < b; ++k)
      StageBlock<kWrite, true, kSparse>(s, end, text, textLength, lfFirst, escapes, anyPairs);
    for (; b < kChunkBlocks && s < end; ++b)
      StageBlock<kWrite, false, kSparse>(s, end, text, textLength, lfFirst, escapes, anyPairs);
    Z::Store(text + textLength, Z::Zero());
    Z::Store(text + textLength + 64, Z::Zero());
    pairs = !Z::None(anyPairs);
    return textLength;
  }

  // The places of m's bytes (at most 32, as a pair's CR is) from base on,
  // as 16-bit numbers at to, and 64 bytes stored in all: compressed from
  // `offsets` (kBytePositions), widened by a look-up (`widen`); past
  // them, in 32-bit code, whatever the compress over `offsets` left: so,
  // with the pieces' compresses over themselves too, its staged writer
  // ran 8 to 11 % faster in a harness (on x86_64, where GCC gives each
  // compress a fresh register, the count of random bytes took 5 to 14 %
  // longer, and the pieces' form changed nothing).
  static void StoreOffsets(uint16_t* to, M m, V base, V offsets, V widen) {
    const V packed =
        Z::kEightVectorRegisters ? Z::CompressOver(m, offsets) : Z::Compress(m, offsets);
    const V first32 = Z::Lookup64OrZero(Z::Constant(kEvenBytes), packed, widen);
    Z::Store(reinterpret_cast<uint8_t*>(to), Z::Add16(first32, base));
  }

  // The offsets of the pairs' CRs in the text, in order (where hasPairs;
  // how many), and the bits of its "=" by word into leadWords (one word of
  // zeros before, and some after), as CutFrom reads them.
  static int32_t Index(const uint8_t* text, int32_t textLength, bool hasPairs, uint16_t* pairs,
                       uint64_t* leadWords) {
    const V offsets = Z::Load(kBytePositions.bytes);
    const V widen = Z::Load(kQpEncodeWide.widen);
    const int32_t words = (textLength + 63) / 64;
    int32_t count = 0;
    leadWords[0] = 0;
    for (int32_t w = 0; w < words; ++w) {
      const V v = Z::Load(text + 64 * w);
      const M valid = Z::First(textLength - 64 * w);
      Z::StoreMask(leadWords + 1 + w, Z::EqWhere(valid, v, '='));
      if (hasPairs) {
        // Each CR has its LF after it.
        const M crs = Z::EqWhere(valid, v, kCr);
        StoreOffsets(pairs + count, crs, Z::Splat16(static_cast<uint16_t>(64 * w)), offsets, widen);
        count += Z::Count(crs);
      }
    }
    for (int32_t w = words + 1; w < words + 12; ++w) leadWords[w] = 0;
    return count;
  }
  // CutFrom's table from the bits of leadWords, as Index left them for
  // textLength bytes: lane j of a vector takes the 8 bytes of bits from
  // byte j on, a multishift takes each byte's 8 bits from its place in its
  // lane on, and a look-up gives the lowest of their first 7.
  static void Leads(const uint64_t* leadWords, int32_t textLength, uint8_t* leads) {
    const int32_t words = (textLength + 63) / 64;
    const uint8_t* const bits = reinterpret_cast<const uint8_t*>(leadWords);
    const V lanes = Z::Load(kQpEncodeWide.lanes);
    const V shifts = Z::Load(kQpEncodeWide.shifts);
    const V lowest = Z::Load(kQpEncodeWide.lowest7);
    const V lowestHigh = Z::Load(kQpEncodeWide.lowest7 + 64);
    for (int32_t w = -1; w < words + 2; ++w) {
      const V window = Z::MultiShift(shifts, Z::Lookup64(Z::Load(bits + 8 * w + 8), lanes));
      Z::Store(leads + 64 * w, Z::Lookup128(lowest, Z::And(window, Z::Splat(0x7F)), lowestHigh));
    }
  }

  // The soft breaks of a chunk's text into softAt (offsets in it, rising),
  // how many; lineStart (P) goes on from the chunk's start to the next's.
  //
  // A step a line that ends at a pair: its first break, if it has one, by
  // a conditional move, so that no branch follows the data; a second is
  // rare (a line twice as wide as an output line). The last line goes on
  // into the next chunk: its breaks here are those before the text's end,
  // where the next chunk's zeros before its text stand for this text's
  // last bytes, which hold no "=" that the line did not take.
  template <bool kTable>
  static int32_t Breaks(const uint8_t* leads, int32_t textLength, const uint16_t* pairs,
                        int32_t pairCount, int32_t& lineStart, int32_t* softAt) {
    int32_t breaks = 0;
    intptr_t P = lineStart;
    for (int32_t k = 0; k < pairCount; ++k) {
      const intptr_t pair = pairs[k];
      intptr_t cut = CutFrom<kTable>(leads, P);
      softAt[breaks] = static_cast<int32_t>(cut);
      const bool taken = pair >= cut;
      breaks += taken;
      P = taken ? cut : P;
      cut = CutFrom<kTable>(leads, P);
      while (pair >= cut) {
        softAt[breaks++] = static_cast<int32_t>(cut);
        P = cut;
        cut = CutFrom<kTable>(leads, P);
      }
      P = pair + 2;
    }
    // No soft break at the very end: the output never ends with one.
    for (intptr_t cut = CutFrom<kTable>(leads, P); cut < textLength;
         cut = CutFrom<kTable>(leads, P)) {
      softAt[breaks++] = static_cast<int32_t>(cut);
      P = cut;
    }
    lineStart = static_cast<int32_t>(P - textLength);
    return breaks;
  }

  // The k bytes at from to out (n exact: the text fits before outEnd).
  static uint8_t* PutText(const uint8_t* from, int32_t k, uint8_t* out, const uint8_t* outEnd) {
    for (; k > 64; k -= 64, from += 64, out += 64) Z::Store(out, Z::Load(from));
    return Z::StoreUpTo(out, outEnd, Z::Load(from), k);
  }
  // The same for the text before a soft break, mostly one line's: two
  // whole stores where it is that short and the result has room for
  // them, so that no branch follows how long it is (on random bytes the
  // writer ran 1.25 to 1.4 times as fast as with PutText's loop).
  static uint8_t* PutLine(const uint8_t* from, int32_t k, uint8_t* out, const uint8_t* outEnd) {
    if (k > 128 || outEnd - out < 128) return PutText(from, k, out, outEnd);
    Z::Store(out, Z::Load(from));
    Z::Store(out + 64, Z::Load(from + 64));
    return out + k;
  }

  // The walk: with kWrite the text at q (n bytes) and 0, else the count.
  // A chunk's text is staged, indexed, broken into lines, and copied out
  // with the soft breaks between.
  template <bool kWrite, bool kSparse = false>
  static int64_t Walk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    int64_t escapes = 0, breaks = 0;
    alignas(64) uint8_t text[kChunkText + kTextAfter];
    alignas(64) uint16_t pairs[kChunkPairs + 32];  // the last list's store runs 32 past it
    alignas(64) uint64_t leadWords[kLeadWords];
    alignas(64) uint8_t leadsFrom[64 + kChunkText + 192];
    uint8_t* const leads = leadsFrom + 64;
    int32_t softAt[kChunkBreaks];
    int32_t lineStart = 0;
    M lfFirst = 0;
    while (s < end) {
      bool hasPairs;
      const int32_t textLength = Stage<kWrite, kSparse>(s, end, text, lfFirst, escapes, hasPairs);
      const int32_t pairCount = Index(text, textLength, hasPairs, pairs, leadWords);
      // Lines that end at their pairs take CutFrom's bits (with no table
      // made, the writer of mail-like text took 0.93 to 0.95 of its time
      // in a harness, on every target); longer lines its table (on random
      // bytes the bits' steps were slower, one waiting for the last).
      int32_t chunkBreaks;
      if (pairCount * kPairedLine >= textLength) {
        chunkBreaks = Breaks<false>(reinterpret_cast<const uint8_t*>(leadWords), textLength, pairs,
                                    pairCount, lineStart, softAt);
      } else {
        Leads(leadWords, textLength, leads);
        chunkBreaks = Breaks<true>(leads, textLength, pairs, pairCount, lineStart, softAt);
      }
      breaks += chunkBreaks;
      if constexpr (kWrite) {
        int32_t from = 0;
        for (int32_t k = 0; k < chunkBreaks; ++k) {
          out = PutLine(text + from, softAt[k] - from, out, outEnd);
          memcpy(out, "=\r\n", 4);  // text follows, which overwrites the fourth byte
          out += 3;
          from = softAt[k];
        }
        out = PutText(text + from, textLength - from, out, outEnd);
      }
    }
    if constexpr (kWrite) return 0;  // the writer counts no escapes
    return int64_t{length} + 2 * escapes + 3 * breaks;
  }

  // Whether most of the first kSample bytes (or all, if fewer) are
  // escaped: neither plain literals nor blanks nor line ends, as a guess
  // at the rest.
  static constexpr int32_t kSample = 128;
  static bool MostlyEscaped(const uint8_t* p, int32_t length) {
    int32_t escapes = 0;
    const int32_t sample = length < kSample ? length : kSample;
    for (int32_t at = 0; at < sample; at += 64) {
      const M first = Z::First(sample - at);
      const V x = Z::LoadFirst(p + at, first);
      const V classes = Classes(x);
      const M kept = Z::Either(Z::Either(Z::High(classes), Z::Test(classes, 0x40)),
                               Z::Either(Z::Eq(x, kCr), Z::Eq(x, kLf)));
      escapes += Z::Count(Z::Without(first, kept));
    }
    return 2 * escapes > sample;
  }

  // The count of text whose lines end in CR LF pairs. The text after a
  // pair encodes as it would alone (its line starts at column 0, and no
  // byte's escape looks past a pair), so the count of the data is the sum
  // of its pieces' counts, each piece ending past a pair or at the data's
  // end. A piece's width is its length and twice its escapes; only its
  // soft breaks need its lines, and a line no wider than kOneBreakWidth
  // takes one or none, by QpLineFits. So a chunk's blocks give the escape
  // masks and the pairs' offsets (one compress a block), and each line is a
  // few loads and sums, none waiting for the line before (the shared walk's
  // lines wait on each other through the search for the next pair). The
  // data's end ends the last line, as a pair would. A piece with a wider
  // line, or a chunk with no pair, goes to `shared`, which counts any data.
  static constexpr int32_t kLineBlocks = 32;  // 2 KiB a chunk
  struct LinePlan {
    uint64_t escapeWords[1 + kLineBlocks + 1];   // zeros before and after the chunk's
    int32_t escapesBefore[2 * kLineBlocks + 1];  // the escapes before each 32 bits
    uint16_t pairs[32 * kLineBlocks + 32];       // a block's store runs 32 past its pairs
  };

  // The block b of the chunk at a into the plan. kWhole: its 64 bytes and
  // the byte after them are the data's; else the data's last `left` bytes
  // (1 to 64) begin there, and past them the block reads CRs, before which
  // a blank is escaped, as before the data's end, and a CR too.
  template <bool kWhole>
  [[gnu::always_inline]] static inline void PlanBlock(const uint8_t* a, int32_t b, int32_t left,
                                                      LinePlan& plan, int32_t& escapes,
                                                      int32_t& pairCount, M& lfFirst, V& base) {
    const uint8_t* const s = a + 64 * b;
    V x, next;
    M valid = Z::Constant(kAllBytes);
    if constexpr (kWhole) {
      x = Z::Load(s);
      next = Z::Load(s + 1);
    } else {
      valid = Z::First(left);
      x = Z::LoadFirst(s, valid);
      next = NextOrCrs(s, left);
    }
    M pairsHere;
    const M escaped = EscapesOf(x, next, valid, lfFirst, pairsHere);
    lfFirst = Z::template Down<63>(pairsHere);
    Z::StoreMask(plan.escapeWords + 1 + b, escaped);
    uint32_t low, high;
    Z::Halves(escaped, &low, &high);
    plan.escapesBefore[2 * b] = escapes;
    escapes += Z::CountBits(low);
    plan.escapesBefore[2 * b + 1] = escapes;
    escapes += Z::CountBits(high);
    // Stored with no branch on whether there are any (a block's store past
    // its pairs is overwritten by the next).
    StoreOffsets(plan.pairs + pairCount, pairsHere, base, Z::Load(kBytePositions.bytes),
                 Z::Load(kQpEncodeWide.widen));
    base = Z::Add16(base, Z::Splat16(64));
    pairCount += Z::Count(pairsHere);
  }

  // The chunk of `left` bytes at a (all of them, where at most a chunk's;
  // else a chunk's blocks and the byte after them). Returns the pairs'
  // count; at the data's end its end is one more.
  static int32_t PlanLines(const uint8_t* a, int32_t left, LinePlan& plan) {
    int32_t escapes = 0, pairCount = 0;
    M lfFirst = 0;       // a pair's LF as a block's first byte
    V base = Z::Zero();  // the block's offset, in each 16 bits
    const bool atEnd = left <= 64 * kLineBlocks;
    const int32_t whole = atEnd ? (left - 1) / 64 : kLineBlocks;
    int32_t b = 0;
    for (; b < whole; ++b) PlanBlock<true>(a, b, 0, plan, escapes, pairCount, lfFirst, base);
    for (; 64 * b < left && atEnd; ++b)
      PlanBlock<false>(a, b, left - 64 * b, plan, escapes, pairCount, lfFirst, base);
    plan.escapeWords[0] = 0;
    plan.escapeWords[1 + b] = 0;
    plan.escapesBefore[2 * b] = escapes;
    if (atEnd) plan.pairs[pairCount++] = static_cast<uint16_t>(left);
    return pairCount;
  }

  // shared(s, k): the count of the k bytes at s, or kResultTooLong.
  template <class Shared>
  static int32_t LinesCount(const uint8_t* p, int32_t length, Shared shared) {
    LinePlan plan;
    const uint32_t* const escapeBits = reinterpret_cast<const uint32_t*>(plan.escapeWords + 1);
    const uint8_t* a = p;  // where the next piece starts
    const uint8_t* const end = p + length;
    int64_t total = 0;
    while (a < end) {
      const int32_t left = static_cast<int32_t>(end - a);
      const bool atEnd = left <= 64 * kLineBlocks;
      const int32_t pairCount = PlanLines(a, left, plan);
      if (pairCount == 0) break;  // no pair in a whole chunk: the rest goes to shared
      int32_t i = 0, escapesBeforeI = 0, breaks = 0;
      bool wider = false;
      for (int32_t k = 0; k < pairCount; ++k) {
        const int32_t e = plan.pairs[k];
        const int32_t escapesBeforeE = EscapesBeforeIn(escapeBits, plan.escapesBefore, e);
        const int32_t width = e - i + 2 * (escapesBeforeE - escapesBeforeI);
        const bool fits = QpLineFits(escapeBits, i, e, width, atEnd && k == pairCount - 1);
        breaks += !fits;
        wider |= !fits && width > kOneBreakWidth;
        i = e + 2;
        escapesBeforeI = escapesBeforeE;  // a pair's CR and LF are no escapes
      }
      const int32_t piece = atEnd ? left : i;
      if (wider) {
        const int32_t n = shared(a, piece);
        if (n < 0) return n;
        total += n;
      } else {
        total += piece + 2 * escapesBeforeI + 3 * breaks;
      }
      a += piece;
    }
    const int32_t n = a < end ? shared(a, static_cast<int32_t>(end - a)) : 0;
    if (n < 0) return n;
    return FitResultLength(total + n);
  }

  // Out of line: inlined into a caller that does more (the record's
  // choice of walk), the walks were laid out worse (1.05 against 1.4 times
  // the avx2 kernel on random bytes).
  [[gnu::noinline]] static int32_t EncodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    return FitResultLength(Walk<false>(p, length, nullptr, 0));
  }
  template <bool kSparse = false>
  [[gnu::noinline]] static void EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q,
                                            int32_t n) {
    if (length <= 0) return;
    Walk<true, kSparse>(p, length, q, n);
  }

 private:
  static constexpr uint64_t kAllBytes = ~uint64_t{0};
  static constexpr uint64_t kEvenBytes = 0x5555555555555555ull;
};

}  // namespace
}  // namespace kova

#endif
