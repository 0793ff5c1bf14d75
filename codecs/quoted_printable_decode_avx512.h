// The quoted-printable decoder of the avx512 kernel, over 64-byte blocks of
// the Zmm layer (simd_avx512.h); one walk for both passes.
//
// Blocks go at a fixed stride of 64. A block's "=" are found by a compare
// mask; what the byte after each is (CR, LF or another) tells, by two more
// compare masks of the bytes one and two on, an escape (the "=" becomes the
// byte, its two digits are dropped) from "=" CR LF (three bytes dropped) and
// "=" CR or "=" LF (two). The followers of an "=" in the block's last two
// bytes lie in the next block: they are its carry, made from this block's
// "=" mask alone, so no block waits for the one before. Spaces and tabs are
// dropped where their run ends at a line end or at the end of the data:
// seeded from the blanks right before a CR or LF and spread down through
// the run by mask shifts, only in a block that has a blank before a byte up
// to 0x20. One compress into a register drops all, and the store is whole;
// the count pass is the population count of the same masks.
//
// A block with no "=", no carry and no such blank is copied as it stands,
// with no compress. A block ends early before a run of blanks that reaches
// past its end and whose next byte is a blank too (its fate lies further
// on), and a block where an "=" lies among another's digit places goes by
// the scalar walk's steps; both are rare, and the walk then goes on from
// where they stopped. The last 1 to 65 bytes are one or two blocks of
// masked loads (a masked-off byte is not read and reads as 0, which is what
// a digit's place past the data counts as) and masked stores.
//
// The writer of longer data takes most whole blocks by a walk of its own
// (FastBlock), in which an escape's value goes where its second digit
// stands: a block finds its escapes by the bytes one and two back, with no
// carry. Blocks it cannot take go by the blocks above.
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

struct QpDecodeWideTables {
  // HexDigitValue of the ASCII bytes, shifted to the high nibble: the
  // value of an escape's first digit as it stands in the byte.
  alignas(64) uint8_t highDigit[128];
  // By low nibble, in each 16-byte lane: the one blank with that nibble, or
  // 0 (no byte with another low nibble is 0). A byte equal to its look-up
  // is a space or a tab.
  alignas(64) uint8_t blanks[64];
  // The same for CR and LF, with 0xFF for the other nibbles (0xFF itself
  // looks up nothing).
  alignas(64) uint8_t lineEnds[64];
  // 0xFF in the first two bytes, then 0 (read from here and from one on):
  // the places where the input one or two bytes back lies before the block.
  alignas(64) uint8_t firstBytes[128];
};
constexpr QpDecodeWideTables BuildQpDecodeWideTables() {
  QpDecodeWideTables t{};
  for (int32_t c = 0; c < 128; ++c) {
    t.highDigit[c] = static_cast<uint8_t>(HexDigitValue(static_cast<uint8_t>(c)) << 4);
  }
  for (int32_t i = 0; i < 64; ++i) {
    t.blanks[i] = i % 16 == 0 ? ' ' : i % 16 == 9 ? '\t' : 0;
    t.lineEnds[i] = i % 16 == kCr ? kCr : i % 16 == kLf ? kLf : 0xFF;
  }
  t.firstBytes[0] = t.firstBytes[1] = 0xFF;
  return t;
}
constexpr QpDecodeWideTables kQpDecodeWide = BuildQpDecodeWideTables();

constexpr bool LookUpsMatchWalk() {
  uint8_t blanks[16] = {}, lineEnds[16] = {};
  for (int32_t i = 0; i < 16; ++i) {
    blanks[i] = kQpDecodeWide.blanks[i];
    lineEnds[i] = kQpDecodeWide.lineEnds[i];
  }
  for (int32_t b = 0; b < 256; ++b) {
    const uint8_t x = static_cast<uint8_t>(b);
    if ((ShuffleLookUp(blanks, x) == x) != IsBlank(x)) return false;
    if ((ShuffleLookUp(lineEnds, x) == x) != IsLineEnd(x)) return false;
  }
  return true;
}
static_assert(LookUpsMatchWalk(), "a byte equal to its look-up is a blank, or a CR or LF");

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

  // Where a pass puts what it decides: the writer's next byte, or the
  // counter's sum (a decoder's result never exceeds its input, so 32 bits
  // hold it, in one register on a 32-bit target).
  template <bool kWrite>
  struct Out {
    uint8_t* q;
    const uint8_t* end;
    uint32_t kept;
  };

  // The bytes of v where keep is set, packed, to the pass.
  template <bool kWrite>
  [[gnu::always_inline]] static inline void Put(Out<kWrite>& out, M keep, V v) {
    if constexpr (kWrite) {
      out.q = Z::StoreUpTo(out.q, out.end, Z::Compress(keep, v), Z::Count(keep));
    } else {
      out.kept += static_cast<uint32_t>(Z::Count(keep));
    }
  }

  // The scalar walk's steps from s until `until` or past it, and where
  // the last one left off. Out of line, as it is rare, and with everything
  // by value, so that the blocks' loop keeps its pointers in registers.
  template <bool kWrite>
  struct Stepped {
    const uint8_t* s;
    Out<kWrite> out;
  };
  template <bool kWrite>
  [[gnu::noinline]] static Stepped<kWrite> Steps(const uint8_t* s, const uint8_t* until,
                                                 const uint8_t* end, Out<kWrite> out) {
    const int32_t length = static_cast<int32_t>(end - s);
    const int32_t stop = static_cast<int32_t>(until - s);
    int32_t i = 0;
    if constexpr (kWrite) {
      WriteSink sink{out.q};
      while (i < stop && i < length) DecodeQuotedPrintableStep(s, length, i, sink);
      out.q = sink.q;
    } else {
      CountSink sink;
      while (i < stop && i < length) DecodeQuotedPrintableStep(s, length, i, sink);
      out.kept += static_cast<uint32_t>(sink.n);
    }
    return {s + i, out};
  }

  static M Blanks(V x) { return Z::Eq(Z::Shuffle16(Z::Load(kQpDecodeWide.blanks), x), x); }
  static M LineEndsWhere(M m, V x) {
    return Z::EqWhere(m, Z::Shuffle16(Z::Load(kQpDecodeWide.lineEnds), x), x);
  }
  // The blank test as bytes that are 0 where it holds, for the walks that
  // join tests by byte logic before one test into an opmask register.
  static V NotBlanks(V x) { return Z::Xor(Z::Shuffle16(Z::Load(kQpDecodeWide.blanks), x), x); }
  // 0 at a blank before a byte up to 0x20 (next holds the bytes one on).
  static V NotHeld(V x, V next) {
    return Z::Or(NotBlanks(x), Z::SubSaturated(next, Z::Splat(0x20)));
  }

  // The blanks that a block's line ends drop, added to drop, and how much
  // of the block is decided: 64, or the bytes before a run of blanks that
  // reaches past its end before another blank (or control byte), whose
  // fate lies further on (no digit place crosses that cut: the byte before
  // a held blank is no "=", nor is the one before that an escape's); 0 for
  // a block of such blanks alone. Out of line, as it is rare: the block's
  // loop then keeps its pointers in registers on 32-bit targets.
  struct Held {
    M drop;
    int32_t decided;
  };
  [[gnu::noinline]] static Held HeldRuns(V x, M lineEndNext, M taken, M held, M last, M drop) {
    const M runs = Z::Without(Blanks(x), taken);  // the blanks the walk holds
    const M open = Z::Without(Z::Both(Z::Both(runs, held), Z::Constant(kLastByte)),
                              Z::Either(lineEndNext, last));
    const M seeds = Z::Both(runs, Z::Either(lineEndNext, last));
    if (!Z::None(seeds)) drop = Z::Either(drop, SpreadDown(seeds, runs));
    if (Z::None(open)) return {drop, 64};
    if (Z::All(runs)) return {drop, 0};
    return {drop, Z::Highest(Z::Not(runs)) + 1};
  }

  // The digit places past a block of its last two "=", where every "=" of
  // the block is a lead: so the next block's carry comes from the "=" mask
  // alone, and no block waits for the one before.
  static M CarryOut(M equals, M shortEnd) {
    return Z::Either(Z::template Down<63>(equals),
                     Z::template Down<62>(Z::Without(equals, shortEnd)));
  }
  // "=" LF and "=" CR without LF after it take one byte after them; an
  // escape and "=" CR LF two.
  static M ShortEnds(V next, V second) {
    return Z::Either(Z::Eq(next, kLf), Z::Without(Z::Eq(next, kCr), Z::Eq(second, kLf)));
  }
  // The carry into the block at s from the one before it.
  static M CarryInto(const uint8_t* s) {
    return CarryOut(Z::Eq(Z::Load(s - 64), '='), ShortEnds(Z::Load(s - 63), Z::Load(s - 62)));
  }

  // The block at s; carry marks its first bytes that are digit places of
  // the block before, and gets the same of the next. Returns where the next
  // block starts. kTail: the last 1 to 65 bytes, by masked loads.
  template <bool kWrite, bool kTail>
  [[gnu::always_inline]] static inline const uint8_t* Block(const uint8_t* s, const uint8_t* end,
                                                            M& carry, Out<kWrite>& out) {
    V x, next, second;
    M valid, last;  // the block's bytes of the data; its last byte if the data ends there
    if constexpr (kTail) {
      const int32_t left = static_cast<int32_t>(end - s);
      valid = Z::First(left);
      x = Z::LoadFirst(s, valid);
      next = Z::LoadFirst(s + 1, Z::First(left - 1));
      second = Z::LoadFirst(s + 2, Z::First(left - 2));
      last = left <= 64 ? Z::Without(valid, Z::First(left - 1)) : Z::Constant(kNone);
    } else {
      // The bytes two on are loaded only past the text test, which needs
      // none of them: the loads at +1 and +2 cross a cache line, and a text
      // block's are what bounds it.
      x = Z::Load(s);
      next = Z::Load(s + 1);
      valid = Z::Constant(kAll);
      last = Z::Constant(kNone);
    }
    const uint8_t* const after = kTail && end - s <= 64 ? end : s + 64;
    // The "=", and the blanks before a blank, CR, LF (or another byte up to
    // 0x20), the only ones the walk may drop, or whose run may reach past
    // the block: as bytes that are 0 where they hold. On x86_64 each is one
    // test into an opmask register, and general registers join them for
    // the text test; in 32-bit code, where joining takes opmask
    // instructions too, a text block takes one test of both.
    const V notEquals = Z::Xor(x, Z::Splat('='));
    const V notHeld = NotHeld(x, next);
    M equals = Z::Constant(kNone), held = Z::Constant(kNone);
    bool text;
    if constexpr (Z::kMasksInGeneralRegisters) {
      equals = Z::Zeros(notEquals);
      held = Z::Zeros(notHeld);
      text = Z::None(Z::Either(Z::Either(equals, carry), held));
    } else {
      text = Z::None(Z::Either(Z::Zeros(Z::Min(notEquals, notHeld)), carry));
    }
    if (text) {
      // Text alone: the block as it stands.
      if constexpr (kWrite) {
        out.q = Z::StoreUpTo(out.q, out.end, x, kTail ? Z::Count(valid) : 64);
      } else {
        out.kept += kTail ? static_cast<uint32_t>(Z::Count(valid)) : 64;
      }
      return after;
    }
    if constexpr (!Z::kMasksInGeneralRegisters) {
      equals = Z::Zeros(notEquals);
      held = Z::Zeros(notHeld);
    }
    if constexpr (!kTail) second = Z::Load(s + 2);

    // At the "=": a CR or LF after it (one look-up compare), and "=" CR LF
    // (a byte test); the rest, "=" LF and "=" CR alone, take one byte after
    // them, an escape and "=" CR LF two (as ShortEnds).
    const M softLeads = LineEndsWhere(equals, next);
    const V lf = Z::Splat(kLf);
    const M softLongs =
        Z::Zeros(Z::OrXor(Z::OrXor(notEquals, second, lf), Z::Xor(next, Z::Splat(kCr ^ kLf)), lf));
    const M shortEnd = Z::Without(softLeads, softLongs);
    const M leads = Z::Without(equals, carry);
    const M longs = Z::Without(leads, shortEnd);
    const M followers = Z::Either(Z::template Up<1>(leads), Z::template Up<2>(longs));
    if (!Z::None(Z::Both(leads, followers))) {
      // An "=" in another's digit places: only a walk in order tells which
      // is which.
      const uint8_t* const from = s + Z::Count(carry);
      carry = Z::Constant(kNone);
      Z::Fence();
      const Stepped<kWrite> r = Steps<kWrite>(from, s + 64, end, out);
      out = r.out;
      return r.s;
    }
    const M nextCarry = CarryOut(equals, shortEnd);
    const M taken = Z::Either(carry, followers);
    M drop = Z::Either(taken, Z::Both(leads, softLeads));  // soft breaks' "=" too
    M keep;
    if (!Z::None(held)) [[unlikely]] {
      const Held h = HeldRuns(x, LineEndsWhere(Z::Constant(kAll), next), taken, held, last, drop);
      drop = h.drop;
      const int32_t decided = h.decided;
      if (decided < 64) {
        carry = Z::Constant(kNone);
        Z::Fence();
        if (decided == 0) {
          const Stepped<kWrite> r = Steps<kWrite>(s, s + 64, end, out);
          out = r.out;
          return r.s;
        }
        keep = Z::Without(Z::First(decided), drop);
        if constexpr (kWrite)
          PutText(out, keep, x, next, second, equals);
        else
          Put(out, keep, x);
        return s + decided;
      }
    }
    keep = Z::Without(valid, drop);
    if constexpr (kWrite)
      PutText(out, keep, x, next, second, equals);
    else
      Put(out, keep, x);
    carry = nextCarry;
    return after;
  }

  // The byte of each escape whose digits are first and second, by a
  // look-up of both digits' values. The 128-byte look-ups read bytes from
  // 0x80 as the ASCII ones; a shuffle of all ones by the same byte gives 0
  // for those (and 0xFF for the rest), which clears their digit, with no
  // opmask test.
  static V EscapeValues(V first, V second) {
    const V ones = Z::Splat(0xFF);
    const V high = Z::Lookup128(Z::Load(kQpDecodeWide.highDigit), first,
                                Z::Load(kQpDecodeWide.highDigit + 64));
    const V low =
        Z::And(Z::Lookup128(Z::Load(kUrlWide.hexValue), second, Z::Load(kUrlWide.hexValue + 64)),
               Z::Shuffle16(ones, second));
    return Z::OrAnd(low, high, Z::Shuffle16(ones, first));
  }

  // The block's text with each escape's "=" made its byte, packed by keep.
  template <bool kWrite>
  [[gnu::always_inline]] static inline void PutText(Out<kWrite>& out, M keep, V x, V next, V second,
                                                    M equals) {
    Put(out, keep, Z::Select(equals, x, EscapeValues(next, second)));
  }

  static constexpr uint64_t kAll = ~uint64_t{0};
  static constexpr uint64_t kNone = 0;

  // The writer's own walk of whole blocks, by byte operations and with
  // no carry between its blocks: an escape's value goes where its second
  // digit stands, so that a block finds its escapes by the bytes one and
  // two back (the "=" of one in its last two bytes lies in the next
  // block, which writes its value). A block whose every "=" two back
  // leads an escape or "=" CR LF (no "=" among its digits, no LF after it,
  // no CR without LF) and which holds no blank before a byte up to 0x20
  // drops its "=", the byte after each, and the LF of "=" CR LF; any
  // other block goes to Block. marks: with kCarry, for the block after
  // one of Block's, whose "=" have their values written, that block's
  // carry (the digits' places; the bytes before s count as none of them);
  // else the "=" among the last two bytes of the block before, as bits 0
  // and 1, so that a block of text alone loads no bytes before it. A
  // block taken sets marks for the next.
  //
  // Against the writer before it (Block's walk, and in 32-bit code a
  // byte walk that wrote each value at its "=" by the bytes one and two
  // on and the carry), the writer took 0.72 to 0.87 of its time in a
  // harness in 32-bit code and 0.83 to 0.91 on x86_64 (64 KiB of text,
  // mail-like text and random bytes): a block loads the bytes one on
  // only for its blanks, no carry is made or spread, and Block stays out
  // of the loop, so that 32-bit code spills none of the loop's values.
  struct Moved {
    const uint8_t* s;
    uint8_t* q;
  };
  static constexpr bool kMarksPending = !Z::kEightVectorRegisters;
  template <bool kCarry>
  [[gnu::always_inline]] static inline bool FastBlock(const uint8_t* s, M& marks, Out<true>& out) {
    const V x = Z::Load(s), next = Z::Load(s + 1);
    const V equalsV = Z::Splat('=');
    const V notEquals = Z::Xor(x, equalsV);
    const V notHeld = NotHeld(x, next);
    const V back1 = Z::Load(s - 1), back2 = Z::Load(s - 2);
    // 0 one after an "=", and two after, where its value goes.
    V notAfter1 = Z::Xor(back1, equalsV), notAfter2 = Z::Xor(back2, equalsV);
    if constexpr (kCarry) {
      notAfter1 = Z::Or(notAfter1, Z::Load(kQpDecodeWide.firstBytes + 1));
      notAfter2 = Z::Or(notAfter2, Z::Load(kQpDecodeWide.firstBytes));
    }
    M plain;
    if constexpr (kCarry || kMarksPending) {
      plain = Z::Either(Z::Zeros(Z::Min(notEquals, notHeld)), marks);
    } else {
      // Without marks (in 32-bit code, where the loop held them less
      // well than the loads: 1.04 to 1.15 times the writer's time).
      plain = Z::Zeros(Z::Min(Z::Min(notEquals, notHeld), Z::Min(notAfter1, notAfter2)));
    }
    if (Z::None(plain)) {
      out.q = Z::StoreUpTo(out.q, out.end, x, 64);  // text alone
      if constexpr (kMarksPending) marks = Z::Constant(kNone);
      return true;
    }
    const V lf = Z::Splat(kLf), cr = Z::Splat(kCr);
    // 0 at a value's place whose "=" the walk takes otherwise.
    const V odd = Z::Or(
        notAfter2,
        Z::Min(Z::Min(notAfter1, notEquals),
               Z::Min(Z::Xor(back1, lf),
                      Z::Or(Z::Xor(back1, cr), Z::SubSaturated(Z::Splat(1), Z::Xor(x, lf))))));
    if (!Z::None(Z::Zeros(Z::Min(odd, notHeld)))) return false;
    const M equals = Z::Zeros(notEquals);
    if (kCarry && !Z::None(Z::Both(equals, marks))) return false;  // an "=" as a digit
    const V dropped =
        Z::Min(Z::Min(notEquals, notAfter1), Z::Or3(notAfter2, Z::Xor(back1, cr), Z::Xor(x, lf)));
    M keep = Z::NotZeros(dropped);
    if constexpr (kCarry) keep = Z::Without(keep, marks);
    Put(out, keep, Z::Select(Z::Zeros(notAfter2), x, EscapeValues(back1, x)));
    if constexpr (kMarksPending) marks = Z::template Down<62>(equals);
    return true;
  }
  // After FastBlock's blocks up to s, where the value of an "=" in the
  // last two bytes is not yet written: the walk's steps from that "=" on
  // (a lead: FastBlock takes no block where it would be a digit), to s
  // or past.
  [[gnu::noinline]] static Moved Pending(const uint8_t* s, const uint8_t* end, uint8_t* q) {
    const uint8_t* const from = s[-2] == '=' ? s - 2 : s[-1] == '=' ? s - 1 : s;
    Out<true> out{q, nullptr, 0};
    const Stepped<true> r = Steps<true>(from, s, end, out);
    return {r.s, r.out.q};
  }

  // Block for FastBlock's loop, with the carry in memory: passed by
  // value, it went through general registers and the stack on every block
  // of the loop in 32-bit code.
  [[gnu::noinline]] static Moved SlowBlock(const uint8_t* s, const uint8_t* end,
                                           uint64_t* carryBits, uint8_t* q, const uint8_t* qEnd) {
    Out<true> out{q, qEnd, 0};
    M carry = Z::Constant(*carryBits);
    s = Block<true, false>(s, end, carry, out);
    Z::StoreMask(carryBits, carry);
    return {s, out.q};
  }

  // FastBlock's walk, from s to where fewer than 66 bytes are left (s and
  // carry moved on). Its set-up and its ends cost more than it saves on
  // short data: through the frame, at 512 bytes linux-i686 ran at 0.94 to
  // 0.96 of the speed without it, and x86_64 at 0.92 from 512 bytes to 1
  // KiB, 0.95 to 0.98 at 2 KiB, and level from 4 KiB.
  static constexpr int32_t kFastFrom = sizeof(void*) == 4 ? 1024 : 4096;
  [[gnu::always_inline]] static inline Out<true> FastRun(const uint8_t* begin, const uint8_t*& s,
                                                         const uint8_t* end, M& carry,
                                                         Out<true> out) {
    // FastBlock reads the two bytes before a block.
    while (s - begin < 2) s = Block<true, false>(s, end, carry, out);
    uint8_t* q = out.q;
    while (end - s >= 66) {
      Out<true> at{q, out.end, 0};
      if (FastBlock<true>(s, carry, at)) {
        s += 64;
        while (end - s >= 66 && FastBlock<false>(s, carry, at)) s += 64;
        carry = Z::Constant(kNone);
        const Moved m = Pending(s, end, at.q);
        s = m.s;
        q = m.q;
      } else {
        uint64_t carryBits;
        Z::StoreMask(&carryBits, carry);
        const Moved m = SlowBlock(s, end, &carryBits, q, out.end);
        s = m.s;
        q = m.q;
        carry = Z::Constant(carryBits);
      }
    }
    out.q = q;
    return out;
  }

  // The blocks from s to the end; the pass's place by value in and out,
  // so that it stays in registers.
  template <bool kWrite>
  static Out<kWrite> Run(const uint8_t* s, const uint8_t* end, M carry, Out<kWrite> out) {
    while (end - s >= 66) s = Block<kWrite, false>(s, end, carry, out);
    while (s < end) s = Block<kWrite, true>(s, end, carry, out);
    return out;
  }

  // What the "=" of the block at s drop, where each is a lead: as the
  // count below sums it.
  static int64_t Drops(const uint8_t* s) {
    const M equals = Z::Eq(Z::Load(s), '=');
    const M crLf = Z::EqWhere(Z::EqWhere(equals, Z::Load(s + 1), kCr), Z::Load(s + 2), kLf);
    return 2 * Z::Count(equals) + Z::Count(crLf);
  }

  // The count is the length less what each "=" drops: two bytes (its
  // digits; or itself and the CR or LF of a short soft break), and a third
  // for "=" CR LF; summed by masked byte adds, so the blocks need no
  // general register. That holds while every "=" is a lead and no blank
  // stands before a CR or LF. A block where either may fail (an "=" one or
  // two bytes after another, which also takes "=" LF "=", or such a blank)
  // goes by the walk's blocks, and the sums go on after them.
  // In 32-bit code the masked blocks' set-up costs more than the scalar
  // steps on the shortest strings (16-byte passes of escape-dense text ran
  // at 0.66 to 0.8 of the avx2 kernel's, which takes them by the same
  // steps); from 64 bytes the blocks are faster everywhere.
  static constexpr int32_t kStepsBelow = sizeof(void*) == 4 ? 32 : 0;

  // The block at s into the tallies (1 at each "=", and at each "=" CR
  // LF), or false where the sums may be wrong for it.
  [[gnu::always_inline]] static inline bool TallyBlock(const uint8_t* s, V& equalsTally,
                                                       V& softTally) {
    const V x = Z::Load(s), next = Z::Load(s + 1), second = Z::Load(s + 2);
    const V equalsV = Z::Splat('=');
    // Both tests as bytes that are 0 where they fail, so that the block
    // takes one test into an opmask register: an "=" with another one or
    // two bytes on, and a blank before a CR or LF. In 32-bit code too: with
    // the masks in opmask registers instead (an "=" test, blank and line end
    // tests, masked tallies) the count took 1.08 to 1.27 times as long, as
    // those compares and mask moves queue for fewer ports than byte logic,
    // and the tallies stay in registers all the same.
    const V notEquals = Z::Xor(x, equalsV);
    const V equalsNear = Z::Or(notEquals, Z::Min(Z::Xor(next, equalsV), Z::Xor(second, equalsV)));
    const V heldBlank =
        Z::OrXor(NotBlanks(x), Z::Shuffle16(Z::Load(kQpDecodeWide.lineEnds), next), next);
    if (!Z::None(Z::Zeros(Z::Min(equalsNear, heldBlank)))) return false;
    // 0 at an "=" CR LF: next is CR where next ^ CR ^ LF is LF.
    const V lf = Z::Splat(kLf);
    const V notSoft =
        Z::OrXor(Z::OrXor(notEquals, second, lf), Z::Xor(next, Z::Splat(kCr ^ kLf)), lf);
    // 1 where 0, by bytes.
    const V one = Z::Splat(1);
    equalsTally = Z::Add(equalsTally, Z::SubSaturated(one, notEquals));
    softTally = Z::Add(softTally, Z::SubSaturated(one, notSoft));
    return true;
  }

  static int32_t DecodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    if (length < kStepsBelow) {
      return CountOf([&](CountSink& sink) { DecodeQuotedPrintableWalk(p, length, sink); });
    }
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    Out<false> out{nullptr, nullptr, 0};
    int64_t total = 0;
    for (;;) {
      const uint8_t* const from = s;
      V equalsTally = Z::Zero(), softTally = Z::Zero();
      int64_t dropped = 0;
      // The blocks with 66 bytes from their start, counted down, so that
      // 32-bit code needs no end in the loop; at most 1 a block in each
      // tally, so 255 blocks before a byte could wrap.
      for (ptrdiff_t whole = (end - s - 2) / 64; whole > 0;) {
        const int32_t run = whole < 255 ? static_cast<int32_t>(whole) : 255;
        int32_t left = run;
        for (; left > 0; --left, s += 64) {
          if (!TallyBlock(s, equalsTally, softTally)) break;
        }
        dropped += 2 * Z::SumBytes(equalsTally) + Z::SumBytes(softTally);
        equalsTally = softTally = Z::Zero();
        if (left > 0) break;
        whole -= run;
      }
      // A run of blanks up to s could be dropped by what follows it: the
      // walk takes the blocks back to where no such run crosses.
      while (s != from && IsBlank(s[-1])) {
        s -= 64;
        dropped -= Drops(s);
      }
      M carry = s == from ? Z::Constant(kNone) : CarryInto(s);
      // The carry's bytes were dropped by the "=" before them, and are
      // again by the walk.
      total += int64_t{s - from} - dropped + Z::Count(carry);
      if (end - s < 66) {
        out = Run<false>(s, end, carry, out);
        break;
      }
      // The walk's blocks, a few (where one fails, the next ones often
      // do), then the sums from past what they took.
      for (int32_t k = 0; k < 4 && end - s >= 66; ++k) s = Block<false, false>(s, end, carry, out);
      s += Z::Count(carry);
    }
    return FitResultLength(total + out.kept);
  }

  static void DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    if (length < kStepsBelow) {
      return WriteOf(q, [&](WriteSink& sink) { DecodeQuotedPrintableWalk(p, length, sink); });
    }
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    M carry = Z::Constant(kNone);
    Out<true> out{q, q + n, 0};
    if (length >= kFastFrom) out = FastRun(p, s, end, carry, out);
    Run<true>(s, end, carry, out);
  }
};

}  // namespace
}  // namespace kova

#endif
