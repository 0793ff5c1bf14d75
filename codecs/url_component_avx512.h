// The URL-component walks of the avx512 kernel, over 64-byte blocks of the
// Zmm layer (simd_avx512.h).
//
// The encoder classifies 64 bytes by one 128-byte look-up (a byte from 0x80
// on by its own top bit). Then, per piece of 21 bytes, one byte permutation
// gives each byte three slots (lead, high digit, low digit), the digits
// come from one 16-byte look-up of the slots' nibbles, and one compress
// keeps every lead slot and the digit slots of the escaped bytes: byte i
// lands at i plus twice the escapes before it, with no shuffle tables and
// no prefix sums. Its count is the population count of the escape mask.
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
  // For piece k (bytes 21k to 21k + 20): slot 3i, 3i + 1 and 3i + 2 all
  // take byte 21k + i.
  alignas(64) uint8_t slots[3][64];
  // The upper-case digits, in every 16-byte lane.
  alignas(64) uint8_t digits[64];
};

constexpr UrlWideTables BuildUrlWideTables() {
  UrlWideTables t{};
  for (int32_t c = 0; c < 128; ++c) {
    const bool safe = (kUrlSafeRows.low[c & 0x0F] & kUrlSafeRows.high[c >> 4]) != 0;
    t.escaped[c] = safe ? 0 : 0x80;
    t.hexValue[c] = HexDigitValue(static_cast<uint8_t>(c));
  }
  for (int32_t k = 0; k < 3; ++k) {
    for (int32_t slot = 0; slot < 64; ++slot) {
      t.slots[k][slot] = static_cast<uint8_t>(slot < 63 ? 21 * k + slot / 3 : 0);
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

  // Bit 7 of each byte set where it is escaped.
  static V EscapedBytes(V x) {
    return Z::Or(Z::Lookup128(Z::Load(kUrlWide.escaped), x, Z::Load(kUrlWide.escaped + 64)), x);
  }

  static int32_t EncodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    int64_t escapes = 0;
    for (; end - s >= 64; s += 64) escapes += Z::Count(Z::High(EscapedBytes(Z::Load(s))));
    if (s < end) {
      const M first = Z::First(static_cast<int32_t>(end - s));
      escapes += Z::Count(Z::Both(Z::High(EscapedBytes(Z::LoadFirst(s, first))), first));
    }
    return FitResultLength(int64_t{length} + 2 * escapes);
  }

  // Piece k (bytes 21k to 21k + 20) of the block x in three slots a byte:
  // the byte, or `lead` where `escaped` has bit 7 set, then the high and
  // the low digit. The text in *text; returns the slots a compress keeps
  // (every lead, and the digits of the escaped bytes). The quoted-printable
  // encoder writes its escapes by this too.
  static M EscapeSlots(V x, V escaped, int32_t k, uint8_t lead, V* text) {
    const V index = Z::Load(kUrlWide.slots[k]);
    const V slots = Z::Lookup64(x, index);
    const M escapedSlots = Z::High(Z::Lookup64(escaped, index));
    const M leads = Z::Constant(kLeadSlots);
    const V nibbles =
        Z::Select(Z::Constant(kLowDigitSlots), Z::HighNibbles(slots), Z::LowNibbles(slots));
    const V digitsOrBytes =
        Z::Select(leads, Z::Shuffle16(Z::Load(kUrlWide.digits), nibbles), slots);
    *text = Z::SelectByte(Z::Both(leads, escapedSlots), digitsOrBytes, lead);
    return Z::Either(leads, escapedSlots);
  }

  // The pieces of the `length` bytes (1 to 63) whose block is x, escaped,
  // at out; stores nothing at or past outEnd. Returns out past them.
  static uint8_t* EncodeStep(V x, int32_t length, uint8_t* out, const uint8_t* outEnd) {
    const V escaped = EscapedBytes(x);
    for (int32_t k = 0; k < 3; ++k) {
      const int32_t bytes = length - 21 * k;
      if (bytes <= 0) break;
      V text;
      const M keep =
          Z::Both(EscapeSlots(x, escaped, k, '%', &text), Z::First(bytes >= 21 ? 63 : 3 * bytes));
      const V packed = Z::Compress(keep, text);
      out = Z::StoreUpTo(out, outEnd, packed, Z::Count(keep));
    }
    return out;
  }

  static void EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    const uint8_t* const outEnd = q + n;
    for (; end - s >= 64; s += 63) out = EncodeStep(Z::Load(s), 63, out, outEnd);
    while (s < end) {
      const int32_t bytes = end - s >= 63 ? 63 : static_cast<int32_t>(end - s);
      out = EncodeStep(Z::LoadFirst(s, Z::First(bytes)), bytes, out, outEnd);
      s += bytes;
    }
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
        const V packed = Z::Compress(keep, text);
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
  // count is the length less twice the "%", found by compare masks alone.
  // The "%" that lie one or two after another are gathered in one mask; if
  // any, the walk counts again. The last bytes, where a "%" may
  // have fewer than two after it, go by the walk.
  static int32_t DecodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    const V percent = Z::Splat('%');
    M clash = 0, last = 0;
    int64_t percents = 0;
    for (; end - s >= 66; s += 64) {
      const M here = Z::Eq(Z::Load(s), percent);
      const M before = Z::Either(Z::Either(Z::template Up<1>(here), Z::template Up<2>(here)),
                                 Z::Either(Z::template Down<62>(last), Z::template Down<63>(last)));
      clash = Z::Either(clash, Z::Both(here, before));
      percents += Z::Count(here);
      last = here;
    }
    if (!Z::None(clash)) return FitResultLength(DecodeWalk<false>(p, end, nullptr, 0));
    // The digits of the last block's "%" that lie past it were dropped
    // above already.
    const M carried = Z::Either(Z::template Down<62>(last), Z::template Down<63>(last));
    const int64_t rest = DecodeWalk<false>(s, end, nullptr, 0, carried) + Z::Count(carried);
    return FitResultLength((s - p) - 2 * percents + rest);
  }
  static void DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (length <= 0) return;
    DecodeWalk<true>(p, p + length, q, n);
  }
};

}  // namespace
}  // namespace kova

#endif
