// The quoted-printable decoder of the avx512 kernel, over 64-byte blocks of
// the Zmm layer (simd_avx512.h); one walk for both passes.
//
// A block's "=" are found by a compare mask; where none lies in the two
// bytes after another, each is a lead. What the byte after it is (CR, LF or
// another) tells, by two more compare masks of the bytes one and two on,
// an escape (the "=" becomes the byte, its two digits are dropped) from
// "=" CR LF (three bytes dropped) and "=" CR or "=" LF (two). Spaces and
// tabs are dropped where their run ends at a line end: seeded from the
// blanks right before a CR or LF and spread down through the run by mask
// shifts, only in a block that has such a blank. One compress drops all.
//
// A block ends early, to be taken up again by the next one, before a lead
// in its last two bytes (whose followers lie past it) and before a run of
// blanks that reaches past its end (whose fate a later byte decides), so no
// state carries between blocks and every block starts where the scalar walk
// would decide afresh. A block of blanks only, a block where an "=" lies
// among another's followers, and the last bytes (fewer than 66) go by the
// scalar walk's steps.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_DECODE_AVX512_H
#define KOVA_CODECS_QUOTED_PRINTABLE_DECODE_AVX512_H

#include <stdint.h>

#include "quoted_printable_walk.h"
#include "sinks.h"
#include "url_component_avx512.h"

namespace kova {
namespace {

template <class Z>
struct QpDecodeWide {
  using V = typename Z::V;
  using M = typename Z::M;

  // The blanks of `blanks` whose run reaches a bit of `seeds` (each seed
  // a blank): spread down through the runs, 1, 2, 4 ... 32 bytes at a time.
  static M SpreadDown(M seeds, M blanks) {
    M runs = blanks;
    for (int32_t shift = 1; shift < 64; shift *= 2) {
      seeds |= (seeds >> shift) & runs;
      runs &= runs >> shift;
    }
    return seeds;
  }

  // Bytes of the block at s (end - s >= 66) that one compress takes, by the
  // block's decisions; *length gets the bytes it decides (0: none, the
  // scalar step must take it). The block's text, escapes decoded, in *text.
  template <bool kWrite>
  static M Block(const uint8_t* s, int32_t* length, V* text) {
    const V x = Z::Load(s);
    const V next = Z::Load(s + 1);
    const V second = Z::Load(s + 2);
    const M leads = Z::Eq(x, '=');
    if ((leads & (leads << 1 | leads << 2)) != 0) {
      *length = 0;
      return 0;
    }
    const M cr = Z::Eq(next, kCr), lf = Z::Eq(next, kLf), lfSecond = Z::Eq(second, kLf);
    const M escapes = leads & ~(cr | lf);
    const M threeDropped = leads & cr & lfSecond;  // "=" CR LF
    // What each lead takes after it: one byte always, a second for an
    // escape and for "=" CR LF.
    const M followers = leads << 1 | (escapes | threeDropped) << 2;
    M drop = (leads & ~escapes) | followers;

    const M blanks = (Z::Eq(x, ' ') | Z::Eq(x, '\t')) & ~followers;
    const M lineEnds = (Z::Eq(x, kCr) | Z::Eq(x, kLf)) & ~followers;
    int32_t decided = 64;
    // A lead in the last two bytes has followers past the block.
    const M late = leads >> 62;
    if (late != 0) decided = 62 + Z::Lowest(late);
    // A run of blanks up to the block's end: the byte after the block
    // decides it, unless that one is a blank too.
    const M afterBlock = M{1} << 63;
    if ((blanks & afterBlock) != 0 && ((Z::Eq(next, ' ') | Z::Eq(next, '\t')) & afterBlock) != 0) {
      const M notBlank = ~blanks;
      if (notBlank == 0) {
        *length = 0;
        return 0;
      }
      const int32_t runStart = Z::Highest(notBlank) + 1;
      if (runStart < decided) decided = runStart;
    }
    const M seeds = blanks & (lineEnds >> 1 | ((cr | lf) & afterBlock));
    if (seeds != 0) drop |= SpreadDown(seeds, blanks);
    const M keep = ~drop & Z::First(decided);
    if constexpr (kWrite) {
      if (escapes != 0) {
        const V values =
            Z::Or(Z::ShiftNibbleUp(UrlWide<Z>::HexValues(next)), UrlWide<Z>::HexValues(second));
        *text = Z::Select(escapes, x, values);
      } else {
        *text = x;
      }
    }
    *length = decided;
    return keep;
  }

  template <bool kWrite>
  static int64_t Walk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    int64_t kept = 0;
    while (end - s >= 66) {
      int32_t decided = 0;
      V text;
      const M keep = Block<kWrite>(s, &decided, &text);
      if (decided == 0) {
        // The scalar walk's step, from this position of the same input.
        int32_t i = static_cast<int32_t>(s - p);
        if constexpr (kWrite) {
          WriteSink sink{out};
          DecodeQuotedPrintableStep(p, length, i, sink);
          out = sink.q;
        } else {
          CountSink sink;
          DecodeQuotedPrintableStep(p, length, i, sink);
          kept += sink.n;
        }
        s = p + i;
        continue;
      }
      if constexpr (kWrite) {
        // Most blocks of text keep every byte: no compress.
        const V packed = keep == ~M{0} ? text : Z::Compress(keep, text);
        if (outEnd - out >= 64) {
          Z::Store(out, packed);
        } else {
          Z::StoreFirst(out, packed, Z::First(Z::Count(keep)));
        }
        out += Z::Count(keep);
      } else {
        kept += Z::Count(keep);
      }
      // A branch, not a sum: the next block's loads then need not wait for
      // this block's masks.
      if (decided == 64) [[likely]] {
        s += 64;
      } else {
        s += decided;
        Z::Fence();
      }
    }
    int32_t i = static_cast<int32_t>(s - p);
    if constexpr (kWrite) {
      WriteSink sink{out};
      while (i < length) DecodeQuotedPrintableStep(p, length, i, sink);
    } else {
      CountSink sink;
      while (i < length) DecodeQuotedPrintableStep(p, length, i, sink);
      kept += sink.n;
    }
    return kept;
  }

  static int32_t DecodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    return FitResultLength(Walk<false>(p, length, nullptr, 0));
  }
  static void DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    Walk<true>(p, length, q, n);
  }
};

}  // namespace
}  // namespace kova

#endif
