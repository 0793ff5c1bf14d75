// The quoted-printable encoder of the avx512 kernel, over blocks of 63
// bytes (three pieces of 21) of the Zmm layer (simd_avx512.h); one walk
// for both passes.
//
// One 128-byte look-up and compare masks of the bytes and of the bytes one
// on classify a block: the bytes to escape (blanks before a CR, an LF or
// the data's end among them) and the CRs of CR LF pairs. Each byte's width
// (3 when escaped, else 1) summed along the block gives the column after
// each byte, counted from the block's start; against the sum where the
// line began, the line's first misfit (a literal or a pair's CR from
// column 75, an escape from column 68) is the lowest bit of two compare
// masks. The lines go a stretch between pairs at a time: after a pair a
// line starts from the pair's place, after a soft break from the misfit's,
// taken by a compress, so the lines' starts never leave the vector
// registers. The block's text is the URL encoder's three slots a byte
// (UrlWide::RowsOf, UrlWide::PieceText) with "=" for lead, one compress a
// piece, CR LF pairs as they stand; its soft breaks go in by a second
// store of the piece. A line that goes on past the block takes its column into the
// next. The count is the length, twice the escapes and three for each
// soft break.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H
#define KOVA_CODECS_QUOTED_PRINTABLE_ENCODE_AVX512_H

#include <stdint.h>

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
  // Columns, counted after a byte: a literal or a pair's CR does not fit
  // once it would end past kLineLimit, an escape once it would start at
  // kEscapeBreakColumn.
  static constexpr uint8_t kLiteralMisfit = kLineLimit + 1;
  static constexpr uint8_t kEscapeMisfit = kEscapeBreakColumn + 3;

  // kQpEncodeWide.classes of each byte (0 from 0x80 on).
  static V Classes(V x) {
    return Z::LookupAscii(Z::Load(kQpEncodeWide.classes), x, Z::Load(kQpEncodeWide.classes + 64));
  }

  // The block's text (the `bytes` bytes of x, escaped by their pieces'
  // slots) at out, with a soft break before each offset of softAt (offsets
  // in the text without the breaks, rising; past the last, one past every
  // text). Returns out past the text.
  //
  // Breaks lie 68 columns apart or more, so a piece (63 slots) holds one at
  // the most. Each piece goes out by one compress and one store, then from
  // its break on again, 3 bytes further, with the break between: a masked
  // store, empty where the piece has none, so that no branch follows the
  // data. Every store begins where its text does, and only what comes
  // later overwrites what it stores past that.
  static uint8_t* PutBlock(V x, M escaped, int32_t bytes, const int32_t* softAt, uint8_t* out,
                           const uint8_t* outEnd) {
    static constexpr uint8_t kSoftBreakText[64] = {'=', kCr, kLf};
    const typename UrlWide<Z>::EscapeRows rows = UrlWide<Z>::RowsOf(x, escaped, '=');
    const V softBreak = Z::Load(kSoftBreakText);
    int32_t before = 0, put = 0;  // text of the pieces before; breaks written
    for (int32_t k = 0; k < 3 && 21 * k < bytes; ++k) {
      const int32_t slots = bytes - 21 * k >= 21 ? 63 : 3 * (bytes - 21 * k);
      const V text = UrlWide<Z>::PieceText(rows, k);
      const M keep = Z::LowWhere(Z::First(slots), text);
      const V packed = Z::Compress(keep, text);
      const int32_t count = Z::Count(keep);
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

  // The walk: with kWrite the text at q (n bytes), else the count.
  template <bool kWrite>
  static int64_t Walk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    int64_t escapes = 0, breaks = 0;
    // In every byte, the sum of widths before the line's first byte, from
    // the block's start: the column there, negated, for a line that goes
    // on from the block before.
    V lineStart = Z::Splat(0);
    M lfFirst = 0;  // bit 0: the block begins with the LF of a pair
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
      const int32_t blockEscapes = Z::Count(escaped);
      escapes += blockEscapes;
      // A pair's bytes count 1 each: no line holds them, and a line after
      // a pair starts from its own sum.
      const V widths = Z::Select(escaped, Z::Splat(1), Z::Splat(3));
      const V ends = Z::PrefixSum(widths);  // up to 189, and one more past the block
      const V starts = Z::Sub(ends, widths);
      // Where the line after a pair at k starts: the sum before byte k + 2.
      const V startsAfterPair = Z::Lookup64(ends, Z::Load(kQpEncodeWide.indices + 1));
      // An escape does not fit from 5 columns before a literal.
      const V escapeEnds = Z::Add(ends, Z::Splat(kLiteralMisfit - kEscapeMisfit));
      // Where the block's soft breaks go in its text: at most 3, since
      // a line that ends in one holds 68 columns or more, and one more
      // past them.
      int32_t softAt[4];
      int32_t blockBreaks = 0;
      // The block's lines, a stretch between pairs at a time. The line
      // after a pair starts from a sum that the pair's place alone gives,
      // so no stretch's tests wait on another's; only the soft breaks
      // within a stretch follow one another. The masks and the lines'
      // starts stay in vector and opmask registers; the general registers
      // walk the pairs, count and write.
      //
      // The first stretch takes the line from the block before, whose
      // limit (76 less its column) is small, so its bytes' sums do not
      // wrap. Later lines start in the block: bytes before one lie below
      // its limit, which saturates past every sum.
      uint64_t pairsLeft = uint64_t{pairs};
      V limits = Z::Add(lineStart, Z::Splat(kLiteralMisfit));
      for (;;) {
        // Up to the next pair's CR, that one included (a soft break comes
        // before it where it does not fit), or to the block's end.
        const int32_t pair = pairsLeft != 0 ? LowestBit(pairsLeft) : kBlockBytes;
        const M stretch = Z::First(pair + 1);
        M misfits = Z::Both(stretch, Z::Either(Z::AtLeastWhere(valid, ends, limits),
                                               Z::AtLeastWhere(escaped, escapeEnds, limits)));
        while (!Z::None(misfits)) {
          if constexpr (kWrite) {
            const int32_t stop = LowestBit(uint64_t{misfits});
            softAt[blockBreaks] = stop + 2 * Popcount(uint64_t{escaped} & LowBits<uint64_t>(stop));
          }
          ++blockBreaks;
          lineStart = Z::Lookup64(Z::Compress(misfits, starts), Z::Splat(0));
          limits = Z::AddSaturated(lineStart, Z::Splat(kLiteralMisfit));
          misfits = Z::Both(stretch, Z::Either(Z::AtLeastWhere(valid, ends, limits),
                                               Z::AtLeastWhere(escaped, escapeEnds, limits)));
        }
        if (pairsLeft == 0) break;
        pairsLeft &= pairsLeft - 1;
        lineStart = Z::Lookup64(startsAfterPair, Z::Splat(static_cast<uint8_t>(pair)));
        limits = Z::AddSaturated(lineStart, Z::Splat(kLiteralMisfit));
      }
      if constexpr (kWrite) {
        softAt[blockBreaks] = 3 * kBlockBytes;
        out = PutBlock(x, escaped, bytes, softAt, out, outEnd);
      }
      breaks += blockBreaks;
      // The last line goes on into the next block.
      lineStart = Z::Sub(lineStart, Z::Splat(static_cast<uint8_t>(bytes + 2 * blockEscapes)));
      s += bytes;
    }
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
