// The URL-component walks of the avx512 kernel, over 64-byte blocks of the
// Zmm layer (simd_avx512.h).
//
// The encoder classifies 64 bytes by one 128-byte look-up (a byte from 0x80
// on by its own top bit) and makes, for the whole block, three rows: the
// leads (the byte, or "%" where escaped), the high digits and the low
// digits, each digit 0x80 where the byte is not escaped. Then, per piece of
// 21 bytes, two byte permutations give each byte three slots (lead, high
// digit, low digit) from the rows, and one compress keeps the slots below
// 0x80: every lead, and the digits of the escaped bytes. Byte i lands at i
// plus twice the escapes before it, with no shuffle tables and no prefix
// sums. Its count is the population count of the escape mask.
//
// The decoder finds the "%" by a compare mask; where none lies in the two
// bytes after another (else the mask is walked bit by bit, as the scalar
// walk takes them), each is a lead and its two followers are dropped. The
// leads take their value from two look-ups of the bytes one and two on,
// and one compress drops the digits. A lead in a block's last two bytes
// drops digits of the next, carried as a mask.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_URL_COMPONENT_AVX512_H
#define KOVA_CODECS_URL_COMPONENT_AVX512_H

#include <stdint.h>

#include "sinks.h"
#include "url_component.h"

namespace kova {
namespace {

struct UrlWideTables {
  // 0x80 for the ASCII bytes outside UrlSafeSet, by the nibble rows the
  // other kernels classify with.
  alignas(64) uint8_t escaped[128];
  // HexDigitValue of the ASCII bytes.
  alignas(64) uint8_t hexValue[128];
  // The same, times 16: the high digit's part of the byte.
  alignas(64) uint8_t hexValueHigh[128];
  // For piece k (bytes 21k to 21k + 20): slot 3i takes byte 21k + i of
  // the first of two rows, slots 3i + 1 and 3i + 2 the same byte of the
  // second (64 on). A look-up in one row, which reads 6 bits of the index,
  // gives each slot byte 21k + i of that row.
  alignas(64) uint8_t slots[3][64];
  // The upper-case digits, in every 16-byte lane: a 64-byte look-up by a
  // nibble with any two bits above it.
  alignas(64) uint8_t digits[64];
};

constexpr UrlWideTables BuildUrlWideTables() {
  UrlWideTables t{};
  for (int32_t c = 0; c < 128; ++c) {
    const bool safe = (kUrlSafeRows.low[c & 0x0F] & kUrlSafeRows.high[c >> 4]) != 0;
    t.escaped[c] = safe ? 0 : 0x80;
    t.hexValue[c] = HexDigitValue(static_cast<uint8_t>(c));
    t.hexValueHigh[c] = static_cast<uint8_t>(HexDigitValue(static_cast<uint8_t>(c)) << 4);
  }
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t slot = 0; slot < 64; ++slot) {
      t.slots[k][slot] =
          static_cast<uint8_t>(slot < 63 ? 21 * k + slot / 3 + (slot % 3 == 0 ? 0 : 64) : 0);
    }
  }
  for (int32_t i = 0; i < 64; ++i) t.digits[i] = kUpperHexDigits[i % 16];
  return t;
}

constexpr UrlWideTables kUrlWide = BuildUrlWideTables();

constexpr bool DigitsMatchTheirValues() {
  for (int32_t v = 0; v < 16; ++v) {
    if (HexDigitValue(kUpperHexDigits[v]) != v) return false;
  }
  return true;
}
static_assert(DigitsMatchTheirValues(), "the digits written are the ones read back");

template <class Z>
struct UrlWide {
  using V = typename Z::V;
  using M = typename Z::M;

  // Of a piece's 63 slots, 3i are the leads and 3i + 2 the low digits.
  static constexpr uint64_t kLeadSlots = 0x9249249249249249ull & ~(uint64_t{1} << 63);
  static constexpr uint64_t kLowDigitSlots = kLeadSlots << 2;
  static constexpr uint64_t kAllButByte0 = ~uint64_t{1};
  static constexpr uint64_t kAllButBytes01 = ~uint64_t{3};

  // Bit 7 of each byte set where it is escaped.
  static V EscapedBytes(V x) {
    return Z::Or(Z::Lookup128(Z::Load(kUrlWide.escaped), x, Z::Load(kUrlWide.escaped + 64)), x);
  }

  // In 32-bit code the escapes are tallied per byte place in a vector, as
  // in the decoder's count: there a count of each block's mask moves it
  // out in two halves and adds them into two registers (1.45x this way).
  // On x86_64 the mask's count is one move and one popcnt, 1.2x the tally.
  static int32_t EncodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    int64_t escapes = 0;
    if constexpr (Z::kMasksInGeneralRegisters) {
      for (; end - s >= 64; s += 64) escapes += Z::Count(Z::High(EscapedBytes(Z::Load(s))));
    } else {
      V tally = Z::Zero();
      int32_t blocks = 0;  // in tally, whose bytes hold up to 255
      for (; end - s >= 64; s += 64) {
        tally = Z::AddOneWhere(tally, Z::High(EscapedBytes(Z::Load(s))));
        if (++blocks == 255) {
          escapes += Z::SumBytes(tally);
          tally = Z::Zero();
          blocks = 0;
        }
      }
      escapes += Z::SumBytes(tally);
    }
    if (s < end) {
      const M first = Z::First(static_cast<int32_t>(end - s));
      escapes += Z::Count(Z::Both(Z::High(EscapedBytes(Z::LoadFirst(s, first))), first));
    }
    return FitResultLength(int64_t{length} + 2 * escapes);
  }

  // The text lengths of a whole block's three pieces, from its escape
  // mask's two halves: each piece is 21 bytes and two more for each
  // escape, whose bits lie at 21k to 21k + 20. For 32-bit code, where a
  // count of each piece's keep mask would move six halves out of the
  // opmask registers (on x86_64 it is one move each, and ran 10% faster
  // than this).
  static void PieceLengths(M escaped, int32_t lengths[3]) {
    uint32_t first, second;  // bits 0 to 31, 32 to 63
    Z::Halves(escaped, &first, &second);
    lengths[0] = 21 + 2 * Z::CountBits(first & 0x1FFFFF);
    lengths[1] = 21 + 2 * (Z::CountBits(first >> 21) + Z::CountBits(second & 0x3FF));
    lengths[2] = 21 + 2 * Z::CountBits((second >> 10) & 0x1FFFFF);
  }

  // A block's three rows for its pieces: the leads (each byte, or `lead`
  // where it is escaped), and the high and the low digits (0x80 where it
  // is not, or with kZeroDropped 0, which no lead is: those bytes are
  // escaped). The quoted-printable encoder writes its escapes by these too.
  struct EscapeRows {
    V leads, high, low;
  };
  template <bool kZeroDropped = false>
  static EscapeRows RowsOf(V x, M escaped, uint8_t lead) {
    const V digits = Z::Load(kUrlWide.digits);
    if constexpr (kZeroDropped) {
      return {Z::SelectByte(escaped, x, lead),
              Z::Lookup64OrZero(escaped, digits, Z::HighNibblesUnmasked(x)),
              Z::Lookup64OrZero(escaped, digits, x)};
    } else {
      const V dropped = Z::Splat(0x80);
      return {Z::SelectByte(escaped, x, lead),
              Z::Lookup64Where(dropped, escaped, digits, Z::HighNibblesUnmasked(x)),
              Z::Lookup64Where(dropped, escaped, digits, x)};
    }
  }
  // Piece k (bytes 21k to 21k + 20) in three slots a byte: lead, high
  // digit, low digit. A compress keeps the slots below 0x80 (a lead never
  // is at or above it: those bytes are escaped).
  static V PieceText(const EscapeRows& rows, int32_t k) {
    const V slots = Z::Load(kUrlWide.slots[k]);
    const V text = Z::Lookup128(rows.leads, slots, rows.high);
    return Z::Lookup64Where(text, Z::Constant(kLowDigitSlots), rows.low, slots);
  }

  // The pieces of the `length` bytes (1 to 63) whose block is x, escaped,
  // at out; stores nothing at or past outEnd, or (kRoom) a whole block for
  // each piece, where the caller knows kBlockRoom bytes are left. Returns
  // out past them.
  static constexpr int32_t kBlockRoom = 2 * 63 + 64;
  template <bool kRoom = false>
  static uint8_t* EncodeStep(V x, int32_t length, uint8_t* out, const uint8_t* outEnd) {
    const M escaped = Z::High(EscapedBytes(x));
    // In 32-bit code digits are dropped as 0, so that the slots kept are
    // the bytes not 0: a test of the text against itself, with no constant
    // to hold in one of the eight vector registers (1.11-1.14x the write
    // pass there, with x held in a register; on x86_64 0.87-1.03x).
    constexpr bool kZero = Z::kEightVectorRegisters;
    const EscapeRows rows = RowsOf<kZero>(x, escaped, '%');
    int32_t counts[3] = {0, 0, 0};
    if constexpr (kRoom && !Z::kMasksInGeneralRegisters) PieceLengths(escaped, counts);
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t bytes = length - 21 * k;
      if (bytes <= 0) break;
      const V text = PieceText(rows, k);
      const M first = Z::First(bytes >= 21 ? 63 : 3 * bytes);
      const M keep = kZero ? Z::NonZeroWhere(first, text) : Z::LowWhere(first, text);
      if constexpr (kRoom) {
        Z::Store(out, Z::CompressOver(keep, text));
        out += Z::kMasksInGeneralRegisters ? Z::Count(keep) : counts[k];
      } else {
        out = Z::StoreUpTo(out, outEnd, Z::CompressOver(keep, text), Z::Count(keep));
      }
    }
    return out;
  }

  static void EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    for (; end - s >= 64 && outEnd - out >= kBlockRoom; s += 63) {
      const V x = Z::Load(s);
      out = EncodeStep<true>(Z::kEightVectorRegisters ? Z::Held(x) : x, 63, out, outEnd);
    }
    while (s < end) {
      const int32_t bytes = end - s >= 63 ? 63 : static_cast<int32_t>(end - s);
      out = EncodeNearEnd(s, bytes, out, outEnd);
      s += bytes;
    }
  }

  // The last few pieces, which the room left does not let EncodeStep<true>
  // store whole, or which the input ends in. Out of line, with its tables
  // read where they are: in a loop, a 32-bit build would copy them all to
  // the stack first, which on a short input costs more than its blocks.
  [[gnu::noinline]] static uint8_t* EncodeNearEnd(const uint8_t* s, int32_t bytes, uint8_t* out,
                                                  const uint8_t* outEnd) {
    return EncodeStep(Z::LoadFirst(s, Z::First(bytes)), bytes, out, outEnd);
  }

  // The leads among the "%" of a block, given the digits the last block's
  // leads put at its start (bits 0 and 1), and the digits they put past its
  // end in *next. Where no "%" lies in the two bytes after another, every
  // one is a lead but those the last block's digits cover, which lie below
  // bit 2: so *next comes from the "%" alone, and no block waits for the
  // one before it.
  static M Leads(M percents, M carried, M* next) {
    if (Z::None(Z::Both(percents,
                        Z::Either(Z::template Up<1>(percents), Z::template Up<2>(percents))))) {
      *next = Z::Either(Z::template Down<62>(percents), Z::template Down<63>(percents));
      return Z::Without(percents, carried);
    }
    const M leads = SequentialLeads(percents, carried);
    *next = Z::Either(Z::template Down<62>(leads), Z::template Down<63>(leads));
    return leads;
  }

  // As the scalar walk takes them. Out of line, so that its general-register
  // arithmetic does not pull the masks of the common case out of their
  // opmask registers.
  [[gnu::noinline]] static M SequentialLeads(M percents, M carried) {
    M leads = 0, taken = carried;
    for (M m = percents; m != 0; m &= m - 1) {
      const M bit = m & (~m + 1);
      if ((bit & taken) != 0) continue;
      leads |= bit;
      taken |= bit << 1 | bit << 2;
    }
    return leads;
  }

  // One walk for both passes: the bytes kept in each block, and (kWrite)
  // the block decoded at out.
  template <bool kWrite>
  static int64_t DecodeWalk(const uint8_t* s, const uint8_t* end, uint8_t* q, int32_t n,
                            M carried = 0) {
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    int64_t kept = 0;
    while (s < end) {
      const int32_t bytes = end - s >= 64 ? 64 : static_cast<int32_t>(end - s);
      const M first = Z::First(bytes);
      const V x = bytes == 64 ? Z::Load(s) : Z::LoadFirst(s, first);
      M next = 0;
      const M leads = Leads(Z::Eq(x, '%'), carried, &next);
      const M keep = Z::Without(
          first, Z::Either(Z::Either(Z::template Up<1>(leads), Z::template Up<2>(leads)), carried));
      carried = next;
      if constexpr (kWrite) {
        V text = x;
        if (!Z::None(leads)) {
          // The digits one and two on; past the input they read as 0,
          // which counts as 0, as in the scalar walk.
          const int32_t reach = end - s >= 66 ? 66 : static_cast<int32_t>(end - s);
          const V high = reach == 66 ? Z::Load(s + 1) : Z::LoadFirst(s + 1, Z::First(reach - 1));
          const V low = reach == 66 ? Z::Load(s + 2) : Z::LoadFirst(s + 2, Z::First(reach - 2));
          const V values = Z::Or(Z::ShiftNibbleUp(HexValues(high)), HexValues(low));
          text = Z::Select(leads, x, values);
        }
        const V packed = Z::CompressOver(keep, text);
        out = Z::StoreUpTo(out, outEnd, packed, Z::Count(keep));
      } else {
        kept += Z::Count(keep);
      }
      s += bytes;
    }
    return kept;
  }

  // HexDigitValue of each byte (0 from 0x80 on).
  static V HexValues(V x) {
    return Z::LookupAscii(Z::Load(kUrlWide.hexValue), x, Z::Load(kUrlWide.hexValue + 64));
  }

  // Where no "%" lies in the two bytes after another, each drops two: the
  // count is the length less twice the "%", tallied per byte place in a
  // vector. A "%" one or two after another is found by compares of the
  // input one and two bytes back, gathered in one mask; if any, the walk
  // counts again. The last bytes, where a "%" may have fewer than two after
  // it, go by the walk.
  // On x86_64 that mask is or-ed up; in 32-bit code, whose opmask
  // operations ran slower, the "%" with no "%" one or two back are tallied
  // too, and the two tallies differ where one had (1.12x the count there;
  // 0.95x on x86_64).
  struct CountState {
    V tally, clean;
    M clash;
  };
  static void CountBlock(const uint8_t* s, V back1, V back2, CountState* state) {
    const M here = Z::Eq(Z::Load(s), '%');
    if constexpr (Z::kMasksInGeneralRegisters) {
      state->clash = Z::Either(
          state->clash, Z::Either(Z::EqWhere(here, back1, '%'), Z::EqWhere(here, back2, '%')));
    } else {
      state->clean =
          Z::AddOneWhere(state->clean, Z::NotEqWhere(Z::NotEqWhere(here, back1, '%'), back2, '%'));
    }
    state->tally = Z::AddOneWhere(state->tally, here);
  }
  static int32_t DecodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    if (end - s < 66) return FitResultLength(DecodeWalk<false>(p, end, nullptr, 0));
    CountState state{Z::Zero(), Z::Zero(), 0};
    // The first block's bytes back lie before the input: masked off.
    CountBlock(s, Z::LoadFirst(s - 1, Z::Constant(kAllButByte0)),
               Z::LoadFirst(s - 2, Z::Constant(kAllButBytes01)), &state);
    int64_t clashes = 0;
    // Rounds of up to 255 blocks, whose tally's bytes hold up to 255 (the
    // first round has one already), each an inner loop with no other exit:
    // with one in the loop, 32-bit GCC moved the tally between two
    // registers every block.
    int64_t percents = 0;
    int64_t room = 254;
    for (s += 64;; room = 255) {
      const int64_t blocks = (end - s - 2) / 64;  // each with two bytes after it
      const uint8_t* const stop = s + 64 * (blocks < room ? blocks : room);
      for (; s < stop; s += 64) CountBlock(s, Z::Load(s - 1), Z::Load(s - 2), &state);
      percents += Z::SumBytes(state.tally);
      if constexpr (!Z::kMasksInGeneralRegisters) {
        clashes += Z::SumBytes(Z::Sub(state.tally, state.clean));
      }
      state.tally = Z::Zero();
      state.clean = Z::Zero();
      if (end - s < 66) break;
    }
    if (!Z::None(state.clash) || clashes != 0)
      return FitResultLength(DecodeWalk<false>(p, end, nullptr, 0));
    // The digits of the last block's "%" that lie past it were dropped
    // above already.
    const M last = Z::Eq(Z::Load(s - 64), '%');
    const M carried = Z::Either(Z::template Down<62>(last), Z::template Down<63>(last));
    const int64_t rest = DecodeWalk<false>(s, end, nullptr, 0, carried) + Z::Count(carried);
    return FitResultLength((s - p) - 2 * percents + rest);
  }

  // The block at s, whose two bytes after it are readable, given the
  // input one and two bytes back (0 before the input), at *out, if no "%"
  // lies in the two bytes after another; then every "%" is a lead (as was
  // every one before it), and the digits it drops are found by compares
  // of the input one and two back, so that no mask passes from block to
  // block. Returns false, having done nothing, where one does.
  static bool DecodeBlockOfLeads(const uint8_t* s, V back1, V back2, uint8_t** out,
                                 const uint8_t* outEnd, M* leads) {
    const V x = Z::Load(s);
    const M percents = Z::Eq(x, '%');
    const M keep = Z::NotEqWhere(Z::NotEq(back1, '%'), back2, '%');
    if (!Z::Covers(keep, percents)) return false;
    V text = x;
    if (!Z::None(percents)) {
      // The two parts share no bit, so their sum is the byte.
      const V high = Z::LookupAscii(Z::Load(kUrlWide.hexValueHigh), Z::Load(s + 1),
                                    Z::Load(kUrlWide.hexValueHigh + 64));
      text = Z::AddWhere(x, percents, high, HexValues(Z::Load(s + 2)));
    }
    *out = Z::StoreUpTo(*out, outEnd, Z::CompressOver(keep, text), Z::Count(keep));
    *leads = percents;
    return true;
  }

  // Whole blocks by DecodeBlockOfLeads while it takes them; the rest, and
  // all from a block where a "%" lies in the two bytes after another, by
  // DecodeWalk, given the digits the last block's leads put past its end.
  static void DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    M leads = 0;
    // The first block's bytes back lie before the input: masked off, so
    // neither read nor faulting.
    if (end - s >= 66 && DecodeBlockOfLeads(s, Z::LoadFirst(s - 1, Z::Constant(kAllButByte0)),
                                            Z::LoadFirst(s - 2, Z::Constant(kAllButBytes01)), &out,
                                            outEnd, &leads)) {
      for (s += 64; end - s >= 66; s += 64) {
        if (!DecodeBlockOfLeads(s, Z::Load(s - 1), Z::Load(s - 2), &out, outEnd, &leads)) break;
      }
    }
    DecodeWalk<true>(s, end, out, static_cast<int32_t>(outEnd - out),
                     Z::Either(Z::template Down<62>(leads), Z::template Down<63>(leads)));
  }
};

}  // namespace
}  // namespace kova

#endif
