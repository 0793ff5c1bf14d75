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
  static constexpr uint64_t kLastByte = uint64_t{1} << 63;

  // The blanks of `blanks` whose run reaches a bit of `seeds` (each seed
  // a blank): spread down through the runs, 1, 2, 4 ... 32 bytes at a time.
  template <int kShift>
  static void SpreadStep(M& seeds, M& runs) {
    seeds = Z::Either(seeds, Z::Both(Z::template Down<kShift>(seeds), runs));
    runs = Z::Both(runs, Z::template Down<kShift>(runs));
  }
  static M SpreadDown(M seeds, M blanks) {
    M runs = blanks;
    SpreadStep<1>(seeds, runs);
    SpreadStep<2>(seeds, runs);
    SpreadStep<4>(seeds, runs);
    SpreadStep<8>(seeds, runs);
    SpreadStep<16>(seeds, runs);
    SpreadStep<32>(seeds, runs);
    return seeds;
  }

  // Bytes of the block at s (end - s >= 66) that one compress takes, by the
  // block's decisions; *length gets the bytes it decides (0: none, the
  // scalar step must take it). The block's text, escapes decoded, in *text.
  // The masks stay in opmask registers (Z's mask operations), so a 32-bit
  // build moves none through memory; only the rare early ends take a
  // position out.
  template <bool kWrite>
  static M Block(const uint8_t* s, int32_t* length, V* text) {
    const V x = Z::Load(s);
    const V next = Z::Load(s + 1);
    const V second = Z::Load(s + 2);
    const M leads = Z::Eq(x, '=');
    if (!Z::None(Z::Both(leads, Z::Either(Z::template Up<1>(leads), Z::template Up<2>(leads))))) {
      *length = 0;
      return 0;
    }
    const M cr = Z::Eq(next, kCr), lf = Z::Eq(next, kLf), lfSecond = Z::Eq(second, kLf);
    const M escapes = Z::Without(leads, Z::Either(cr, lf));
    const M threeDropped = Z::Both(Z::Both(leads, cr), lfSecond);  // "=" CR LF
    // What each lead takes after it: one byte always, a second for an
    // escape and for "=" CR LF.
    const M followers =
        Z::Either(Z::template Up<1>(leads), Z::template Up<2>(Z::Either(escapes, threeDropped)));
    M drop = Z::Either(Z::Without(leads, escapes), followers);

    const M blanks = Z::Without(Z::Either(Z::Eq(x, ' '), Z::Eq(x, '\t')), followers);
    const M lineEnds = Z::Without(Z::Either(Z::Eq(x, kCr), Z::Eq(x, kLf)), followers);
    int32_t decided = 64;
    // A lead in the last two bytes has followers past the block.
    const M late = Z::template Down<62>(leads);
    if (!Z::None(late)) decided = 62 + Z::Lowest(late);
    // A run of blanks up to the block's end: the byte after the block
    // decides it, unless that one is a blank too.
    const M afterBlock = Z::Constant(kLastByte);
    if (!Z::None(
            Z::Both(Z::Both(blanks, afterBlock), Z::Either(Z::Eq(next, ' '), Z::Eq(next, '\t'))))) {
      if (Z::All(blanks)) {
        *length = 0;
        return 0;
      }
      const int32_t runStart = Z::Highest(~blanks) + 1;
      if (runStart < decided) decided = runStart;
    }
    const M seeds = Z::Both(
        blanks, Z::Either(Z::template Down<1>(lineEnds), Z::Both(Z::Either(cr, lf), afterBlock)));
    if (!Z::None(seeds)) drop = Z::Either(drop, SpreadDown(seeds, blanks));
    const M keep = Z::Without(Z::First(decided), drop);
    if constexpr (kWrite) {
      if (!Z::None(escapes)) {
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
        const V packed = Z::All(keep) ? text : Z::Compress(keep, text);
        out = Z::StoreUpTo(out, outEnd, packed, Z::Count(keep));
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
