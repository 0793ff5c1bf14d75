// The quoted-printable encoder of the avx512 kernel, over blocks of 63
// bytes (three pieces of 21) of the Zmm layer (simd_avx512.h); one walk
// for both passes.
//
// One 128-byte look-up and compare masks of the bytes and of the bytes one
// on classify a block: the bytes to escape (blanks before a CR, an LF or
// the data's end among them) and the CRs of CR LF pairs. The block's text
// is the URL encoder's three slots a byte (UrlWide::RowsOf,
// UrlWide::PieceText) with "=" for lead, one compress a piece, CR LF pairs
// as they stand. Its lines are decided on that text without the soft
// breaks, staged as flags of the escapes' leads: a line breaks before the
// first lead 68 columns on, else 75 columns on, unless a pair comes first
// (Walk). The soft breaks go in by a second store of the piece they fall
// in. The count is the length, twice the escapes and three for each soft
// break.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H
#define KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H

#include <stdint.h>
#include <string.h>

#include "escape_simd.h"
#include "quoted_printable_walk.h"
#include "result_length.h"
#include "url_component_avx512.h"

namespace kova {
namespace {

struct QpEncodeWideTables {
  // By ASCII byte: 0x80 for a plain literal, 0x40 for a space or a tab,
  // from the walk's own predicates.
  alignas(64) uint8_t classes[128];
  // 0 to 127: from k on, the look-up that moves a vector down by k bytes.
  alignas(64) uint8_t indices[128];
};
constexpr QpEncodeWideTables BuildQpEncodeWideTables() {
  QpEncodeWideTables t{};
  for (int32_t c = 0; c < 128; ++c) {
    const uint8_t b = static_cast<uint8_t>(c);
    t.classes[c] = IsPlainLiteral(b) ? 0x80 : IsBlank(b) ? 0x40 : 0;
  }
  for (int32_t k = 0; k < 128; ++k) t.indices[k] = static_cast<uint8_t>(k);
  return t;
}
constexpr QpEncodeWideTables kQpEncodeWide = BuildQpEncodeWideTables();

template <class Z>
struct QpEncodeWide {
  using V = typename Z::V;
  using M = typename Z::M;
  static constexpr int32_t kBlockBytes = 63;
  // Where a block's text begins in the staging buffer, and a pair's place
  // past every text.
  static constexpr int32_t kStaged = 64;
  static constexpr int32_t kNoPair = 1 << 20;
  // A line's leads are looked for in one word of 8 bytes, the last for none.
  static_assert(kLineLimit - kEscapeBreakColumn == 7, "7 columns where an escape starts a line");

  // kQpEncodeWide.classes of each byte (0 from 0x80 on).
  static V Classes(V x) {
    return Z::LookupAscii(Z::Load(kQpEncodeWide.classes), x, Z::Load(kQpEncodeWide.classes + 64));
  }

  // A block's text in pieces (21 bytes each, 63 slots), packed.
  struct Pieces {
    V text[3];
    int32_t count[3];
  };
  static Pieces PiecesOf(V x, M escaped, int32_t bytes) {
    const typename UrlWide<Z>::EscapeRows rows = UrlWide<Z>::RowsOf(x, escaped, '=');
    Pieces pieces;
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t inPiece = bytes - 21 * k;
      const int32_t slots = inPiece >= 21 ? 63 : inPiece > 0 ? 3 * inPiece : 0;
      const V text = UrlWide<Z>::PieceText(rows, k);
      const M keep = Z::LowWhere(Z::First(slots), text);
      pieces.text[k] = Z::Compress(keep, text);
      pieces.count[k] = Z::Count(keep);
    }
    return pieces;
  }

  // The block's text at out, with a soft break before each offset of
  // softAt (offsets in the text without the breaks, rising; past the last,
  // one past every text). Returns out past the text.
  //
  // Breaks lie 68 columns apart or more, so a piece (63 slots) holds one at
  // the most. Each piece goes out by one store, then from its break on
  // again, 3 bytes further, with the break between: a masked store, empty
  // where the piece has none, so that no branch follows the data. Every
  // store begins where its text does, and only what comes later overwrites
  // what it stores past that.
  static uint8_t* PutBlock(const Pieces& pieces, const int32_t* softAt, uint8_t* out,
                           const uint8_t* outEnd) {
    static constexpr uint8_t kSoftBreakText[64] = {'=', kCr, kLf};
    const V softBreak = Z::Load(kSoftBreakText);
    int32_t before = 0, put = 0;  // text of the pieces before; breaks written
    for (int32_t k = 0; k < 3; ++k) {
      const V packed = pieces.text[k];
      const int32_t count = pieces.count[k];
      uint8_t* const at = out + before + 3 * put;
      Z::StoreUpTo(at, outEnd, packed, count);
      const int32_t has = softAt[put] < before + count;
      const int32_t split = has ? softAt[put] - before : 0;
      Z::StoreFirst(at + split, softBreak, Z::First(3 * has));
      Z::StoreUpTo(at + split + 3 * has, outEnd,
                   Z::Lookup64(packed, Z::Load(kQpEncodeWide.indices + split)), count - split);
      put += has;
      before += count;
    }
    return out + before + 3 * put;
  }

  // The offset of the first lead among the kLineLimit - kEscapeBreakColumn
  // flags at t (0xFF for a lead, else 0), or that many.
  static int32_t FirstLead(const uint8_t* t) {
    uint64_t w;
    memcpy(&w, t, sizeof w);
    return LowestBit(w | (uint64_t{1} << 63)) >> 3;  // byte 7 stands for "none"
  }

  // A block as the line steps take it: its text in pieces (its leads are
  // staged), where its pairs' CRs and its escapes are, and its text's
  // length.
  struct Staged {
    Pieces pieces;
    uint64_t pairs;
    uint64_t escaped;
    int32_t textBytes;
  };

  // The soft breaks of a staged block into softAt (offsets in its text),
  // how many; lineStart goes on from the block's start to the next's.
  static int32_t LineSteps(const uint8_t* leads, const Staged& block, int32_t& lineStart,
                           int32_t* softAt) {
    int32_t breaks = 0;
    uint64_t pairsLeft = block.pairs;
    for (;;) {
      int32_t pair = kNoPair;
      if (pairsLeft != 0) {
        const int32_t at = LowestBit(pairsLeft);
        pair = at + 2 * Popcount(block.escaped & LowBits<uint64_t>(at));
      }
      const int32_t from = lineStart + kEscapeBreakColumn;
      const int32_t cut = from + FirstLead(leads + from);
      if (pair < cut) {
        lineStart = pair + 2;
        pairsLeft &= pairsLeft - 1;
        continue;
      }
      if (cut >= block.textBytes) break;
      softAt[breaks++] = cut;
      lineStart = cut;
    }
    lineStart -= block.textBytes;
    return breaks;
  }

  // The walk: with kWrite the text at q (n bytes), else the count.
  //
  // A block's text, without its soft breaks, goes into a staging buffer as
  // flags of its escapes' leads, and the lines are decided on it by general
  // registers alone, a break or a pair a step: from a line's start P (an
  // offset in that text, below 0 for a line from the blocks before), the
  // line takes a soft break before the first escape from P + 68 on, else
  // at P + 75; a pair before that ends it, and the next starts after the
  // pair. No escape starts in
  // P + 68 to P + 74 unless it is found there, so P + 75 never falls among
  // an escape's digits. A step is a load and a bit scan. The lines of a
  // block are decided after the next block is staged: a step's load of
  // flags stored by several vector stores waits until they are written, and
  // so waits on the steps before them.
  template <bool kWrite>
  static int64_t Walk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    int64_t escapes = 0, breaks = 0;
    // Two buffers, a block's flags in each in turn from kStaged on; before
    // them zeros, where a line from the block before looks (no lead is there
    // that the line did not take); past it bytes of no matter (a step that
    // finds a lead there ends the block).
    alignas(64) uint8_t staging[2][kStaged + 3 * 64 + 80] = {};
    int32_t lineStart = 0;  // P, from the start of the block whose lines are next
    M lfFirst = 0;          // bit 0: the block begins with the LF of a pair
    Staged waiting;         // the block staged before, whose lines are next
    int32_t buffer = 0;
    bool isWaiting = false;
    // At most 3 breaks (68 columns apart or more), and one past them.
    int32_t softAt[4];
    auto lines = [&](const Staged& block, int32_t which) {
      const int32_t blockBreaks = LineSteps(staging[which] + kStaged, block, lineStart, softAt);
      if constexpr (kWrite) {
        softAt[blockBreaks] = 3 * kBlockBytes;
        out = PutBlock(block.pieces, softAt, out, outEnd);
      }
      breaks += blockBreaks;
    };
    while (s < end) {
      // A whole block and the byte after it, or the data's last bytes,
      // with masks for what lies past them.
      const int32_t left =
          end - s > kBlockBytes + 1 ? kBlockBytes + 2 : static_cast<int32_t>(end - s);
      const int32_t bytes = left > kBlockBytes ? kBlockBytes : left;
      V x, next;
      M hasNext;
      if (left > kBlockBytes + 1) {
        x = Z::Load(s);
        next = Z::Load(s + 1);
        hasNext = Z::Constant(kAllBytes);
      } else {
        x = Z::LoadFirst(s, Z::First(left));
        next = Z::LoadFirst(s + 1, Z::First(left - 1));
        hasNext = Z::First(left - 1);
      }
      const M valid = Z::First(bytes);
      const V classes = Classes(x);
      const M lfNext = Z::Eq(next, kLf);
      const M lineEndNext = Z::Either(lfNext, Z::Eq(next, kCr));
      const M pairs = Z::Both(Z::Both(Z::Eq(x, kCr), lfNext), valid);
      // A space or tab stays itself where a byte follows that ends no line.
      const M keptBlanks = Z::Without(Z::Both(Z::Test(classes, 0x40), hasNext), lineEndNext);
      const M literals = Z::Either(Z::Either(Z::High(classes), keptBlanks),
                                   Z::Either(Z::Either(pairs, Z::template Up<1>(pairs)), lfFirst));
      lfFirst = Z::template Down<kBlockBytes - 1>(pairs);
      const M escaped = Z::Without(valid, literals);
      Staged block;
      block.escaped = uint64_t{escaped};
      block.pairs = uint64_t{pairs};
      const int32_t blockEscapes = Popcount(block.escaped);
      escapes += blockEscapes;
      block.textBytes = bytes + 2 * blockEscapes;
      block.pieces = PiecesOf(x, escaped, bytes);
      // The text's leads as flags: "=" is never written as itself, and no
      // digit is one.
      uint8_t* const leads = staging[buffer] + kStaged;
      Z::Store(leads, Z::Bytes(Z::Eq(block.pieces.text[0], '=')));
      Z::Store(leads + block.pieces.count[0], Z::Bytes(Z::Eq(block.pieces.text[1], '=')));
      Z::Store(leads + block.pieces.count[0] + block.pieces.count[1],
               Z::Bytes(Z::Eq(block.pieces.text[2], '=')));
      if (isWaiting) lines(waiting, buffer ^ 1);
      waiting = block;
      isWaiting = true;
      buffer ^= 1;
      s += bytes;
    }
    if (isWaiting) lines(waiting, buffer ^ 1);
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

  // Out of line: inlined into a caller that does more (the record's
  // choice of walk), the walks were laid out worse (1.05 against 1.4 times
  // the avx2 kernel on random bytes).
  [[gnu::noinline]] static int32_t EncodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    return FitResultLength(Walk<false>(p, length, nullptr, 0));
  }
  [[gnu::noinline]] static void EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q,
                                            int32_t n) {
    if (length <= 0) return;
    Walk<true>(p, length, q, n);
  }

 private:
  static constexpr uint64_t kAllBytes = ~uint64_t{0};
};

}  // namespace
}  // namespace kova

#endif
