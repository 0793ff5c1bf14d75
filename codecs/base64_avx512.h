// The Base64 walks of the avx512 kernel, over 64-byte blocks of the Zmm
// layer (simd_avx512.h). The method is the published one (Mula and Lemire,
// "Base64 encoding and decoding at almost the speed of a memory copy",
// 2020): the encoder spreads 48 bytes over the 16 lanes by one byte
// permutation, cuts the sextets out by a multishift and looks the
// characters up in one 64-byte table; the decoder looks values up in a
// 128-byte table and packs them by multiply-adds and a byte permutation.
// What is ours is the lenient decoder: foreign bytes are squeezed out by a
// compress along the character mask, and the count is a population count of
// that mask up to the first "=". Tails go by masked loads and stores, so no
// pass reads past the input or writes past the result.
//
// Internal linkage throughout, as in the layers. Include only from the
// avx512 kernel file, after its layer.
#ifndef KOVA_CODECS_BASE64_AVX512_H
#define KOVA_CODECS_BASE64_AVX512_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <type_traits>

#include "base64.h"

namespace kova {
namespace {

struct Base64WideTables {
  // Lane i (4 bytes) takes input bytes 3i+1, 3i, 3i+2, 3i+1: as a 32-bit
  // number its four sextets start at bits 10, 4, 22 and 16.
  alignas(64) uint8_t spread[64];
  alignas(64) uint8_t shifts[64];
  alignas(64) uint8_t alphabet[64];
  // Each byte's value, by its low 7 bits; 0x80 where it is no character
  // (a byte from 0x80 on is told by its own top bit), 0xC0 for "=", which
  // the count finds it by.
  alignas(64) uint8_t values[128];
  // The 24-bit number of each packed lane, high byte first, 48 bytes.
  alignas(64) uint8_t order[64];
  // Two lines of 76 characters and CR LF, from the load at 64: the first
  // line's last 12 characters, then the second's first 52, which begin 2
  // bytes on (64 on: the load at 128).
  alignas(64) uint8_t twoLines[64];
};

constexpr Base64WideTables BuildBase64WideTables() {
  Base64WideTables t{};
  constexpr uint8_t kShifts[8] = {10, 4, 22, 16, 42, 36, 54, 48};
  for (int32_t i = 0; i < 16; ++i) {
    const int32_t word[4] = {3 * i + 1, 3 * i, 3 * i + 2, 3 * i + 1};
    for (int32_t j = 0; j < 4; ++j) t.spread[4 * i + j] = static_cast<uint8_t>(word[j]);
  }
  for (int32_t i = 0; i < 64; ++i) {
    t.shifts[i] = kShifts[i % 8];
    t.alphabet[i] = static_cast<uint8_t>(Base64Alphabet[i]);
    t.order[i] = i < 48 ? static_cast<uint8_t>(4 * (i / 3) + 2 - i % 3) : 0;
    t.twoLines[i] = static_cast<uint8_t>(i < 12 ? i : i + 2);
  }
  for (int32_t i = 0; i < 128; ++i) t.values[i] = 0x80;
  for (int32_t v = 0; v < 64; ++v) t.values[static_cast<uint8_t>(Base64Alphabet[v])] = v;
  t.values[static_cast<uint8_t>('=')] = 0xC0;
  return t;
}

constexpr Base64WideTables kBase64Wide = BuildBase64WideTables();

// CR LF as two bytes in memory read as one 16-bit number (x86 is little
// endian).
constexpr uint16_t kCrLf = '\r' | '\n' << 8;

template <class Z>
struct Base64Wide {
  using V = typename Z::V;
  using M = typename Z::M;

  // The 64 characters of the 48 bytes at the start of `bytes`.
  static V Encode(V bytes) {
    const V spread = Z::Lookup64(bytes, Z::Load(kBase64Wide.spread));
    return Z::Lookup64(Z::Load(kBase64Wide.alphabet),
                       Z::MultiShift(Z::Load(kBase64Wide.shifts), spread));
  }

  // The `length` bytes at p (0 to 48, at most 45 with lineEnd): their
  // groups, the last one padded with "=", and CR LF after them if lineEnd.
  // Reads and writes nothing past them. Returns q past the text.
  // wide: 64 bytes may be read at p and 64 written at q, so the piece needs
  // no masked load or store.
  static uint8_t* EncodePiece(const uint8_t* p, int32_t length, uint8_t* q, bool lineEnd,
                              bool wide = false) {
    V chars = Encode(wide ? Z::Load(p) : Z::LoadFirst(p, Z::First(length)));
    const int32_t groups = length / 3, rest = length % 3;
    int32_t width = 4 * groups;
    if (rest != 0) {
      // The bytes past the end read as 0, as the scalar encoder takes them;
      // only the characters that hold none of their bits become "=".
      width += 4;
      chars = Z::SelectByte(Z::Without(Z::First(width), Z::First(width - 3 + rest)), chars, '=');
    }
    if (lineEnd) {
      // CR LF from its pattern at an even place (width is a multiple of 4),
      // the mask made by opmask operations.
      chars =
          Z::Select(Z::Without(Z::First(width + 2), Z::First(width)), chars, Z::Splat16(0x0A0D));
      width += 2;
    }
    if (wide) {
      Z::Store(q, chars);
    } else {
      Z::StoreFirst(q, chars, Z::First(width));
    }
    return q + width;
  }

  static void EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                          int32_t lineWrap) {
    uint8_t* out = q;
    const uint8_t* const end = p + (length > 0 ? length : 0);
    const int32_t groupsPerLine = Base64GroupsPerLine(lineWrap);
    if (groupsPerLine == INT32_MAX) {
      // Every whole block has 16 bytes of input and characters after it.
      for (; end - p >= 208; p += 192, out += 256) {
        for (int32_t k = 0; k < 4; ++k) Z::Store(out + 64 * k, Encode(Z::Load(p + 48 * k)));
      }
      for (; end - p >= 64; p += 48, out += 64) Z::Store(out, Encode(Z::Load(p)));
      while (p < end) {
        const int32_t piece = end - p >= 48 ? 48 : static_cast<int32_t>(end - p);
        out = EncodePiece(p, piece, out, false);
        p += piece;
      }
    } else {
      // Pointer-sized: a 32-bit build has no general registers to spare for
      // 64-bit counts (3 x groupsPerLine and 4 x groupsPerLine + 2 fit).
      const ptrdiff_t lineBytes = 3 * ptrdiff_t{groupsPerLine};
      // Lines of whole blocks and a last piece of 1 to 45 bytes (76
      // characters: one block and 9 bytes), while a line's worth and a block
      // more are left: every load and store whole, the line break blended
      // in at a place fixed for the width.
      const ptrdiff_t blocks = lineBytes / 48, lastBytes = lineBytes % 48;
      if (lastBytes >= 1 && lastBytes <= 45) {
        const int32_t width = static_cast<int32_t>(lastBytes) / 3 * 4;
        const M lineBreak = Z::Without(Z::First(width + 2), Z::First(width));
        // CR LF at every even place, and the break's place is a multiple of 4.
        const V breakBytes = Z::Splat16(0x0A0D);
        const ptrdiff_t lineText = 4 * ptrdiff_t{groupsPerLine} + 2;
        // kBlocks: the whole blocks of a line where the width fixes them at
        // one (68 to 124 characters, the default 76 among them), so that no
        // count of blocks takes a register in the loop; 0: `blocks` of them.
        auto lines = [&](auto fixedBlocks) {
          constexpr ptrdiff_t kBlocks = decltype(fixedBlocks)::value;
          const ptrdiff_t count = kBlocks != 0 ? kBlocks : blocks;
          // By a count of lines, not by end: 32-bit code has no register
          // left for end and read it from the stack every line, which ran
          // at 0.78 of this (lines of 76, 64 KiB).
          for (ptrdiff_t k = (end - p - 64) / lineBytes; k > 0; --k) {
            for (ptrdiff_t b = 0; b < count; ++b) {
              Z::Store(out + 64 * b, Encode(Z::Load(p + 48 * b)));
            }
            Z::Store(out + 64 * count,
                     Z::Select(lineBreak, Encode(Z::Load(p + 48 * count)), breakBytes));
            p += lineBytes;
            out += lineText;
          }
        };
        if (blocks == 1) {
          lines(std::integral_constant<ptrdiff_t, 1>{});
        } else {
          lines(std::integral_constant<ptrdiff_t, 0>{});
        }
      }
      while (p < end) {
        // A line is full, and ends in CR LF, when it has all its groups,
        // the last one padded or not.
        const bool full = end - p > lineBytes - 3;
        int64_t left = end - p >= lineBytes ? lineBytes : end - p;
        // Whole blocks while the line has more after them; a last piece
        // with CR LF holds at most 45 bytes, so a full line's 48 go as 45
        // and 3.
        while (left > 45) {
          if (left > 48 || (left == 48 && !full)) {
            const V bytes = end - p >= 64 ? Z::Load(p) : Z::LoadFirst(p, Z::First(48));
            Z::Store(out, Encode(bytes));  // characters follow, or end here
            p += 48;
            out += 64;
            left -= 48;
          } else {
            const int32_t piece = full ? 45 : static_cast<int32_t>(left);
            out = EncodePiece(p, piece, out, false);
            p += piece;
            left -= piece;
          }
        }
        // Full stores while a line of at least 64 characters follows.
        out = EncodePiece(p, static_cast<int32_t>(left), out, full,
                          end - p >= 64 && (end - p) - left >= 48);
        p += left;
      }
    }
    if (n > 0) q[n] = 0;
  }

  // Each byte's character mask: bytes with a value and below 0x80.
  static M Characters(V x, V values) { return Z::Low(Z::Or(values, x)); }
  static V Values(V x) {
    return Z::Lookup128(Z::Load(kBase64Wide.values), x, Z::Load(kBase64Wide.values + 64));
  }

  static int32_t DecodeCount(const uint8_t* p, int32_t length) {
    if (length <= 0) return 0;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    // Four blocks at a time while none holds a "=", the characters tallied
    // in a vector, byte by byte (no mask through a general register, which a
    // 32-bit build would move through memory), and summed every 63 steps
    // (4 x 63 fits in a byte).
    const V one = Z::Splat(1), zero = Z::Splat(0);
    // First, while four blocks at a time hold characters alone (and no
    // "=", as below), nothing to tally: one test for the four, and 256
    // added. At the first that holds anything else, the tallies take over
    // for the rest (lines, foreign bytes), so input of that kind pays for
    // one test of this loop.
    int64_t plain = 0;
    while (end - s >= 256) {
      V padBits = zero, seen = zero;
      for (int32_t k = 0; k < 4; ++k) {
        const V x = Z::Load(s + 64 * k);
        const V values = Values(x);
        padBits = Z::OrAndNot(padBits, values, x);
        seen = Z::Or3(seen, values, x);
      }
      if (!Z::None(Z::Either(Z::AtLeast(padBits, 0xC0), Z::High(seen)))) break;
      plain += 256;
      s += 256;
    }
    V sums = zero;  // 64-bit lanes
    bool padSeen = false;
    while (!padSeen && end - s >= 256) {
      V tally = zero;
      for (int32_t steps = 0; steps < 63 && end - s >= 256; ++steps) {
        V step = zero;
        // A "=" looks up as 0xC0, any other byte as at most 0x80 or its
        // value, and a byte from 0x80 on has its top bit cleared: so the
        // blocks hold no "=" while none of these reaches 0xC0, which one
        // ternary operation a block gathers (bytes of two kinds may join to
        // 0xC0, which only sends the rest to the exact loop below).
        V padBits = zero;
        for (int32_t k = 0; k < 4; ++k) {
          const V x = Z::Load(s + 64 * k);
          const V values = Values(x);
          padBits = Z::OrAndNot(padBits, values, x);
          step = Z::AddWhere(step, Characters(x, values), one);
        }
        if (!Z::None(Z::AtLeast(padBits, 0xC0))) {
          padSeen = true;
          break;
        }
        tally = Z::Add(tally, step);
        s += 256;
      }
      sums = Z::Add64(sums, Z::LaneSums(tally));
    }
    int64_t count = plain + Z::Total64(sums);
    for (;;) {
      const bool whole = end - s >= 64;
      // Masked-off bytes read as 0, which is no character.
      const V x = whole ? Z::Load(s) : Z::LoadFirst(s, Z::First(static_cast<int32_t>(end - s)));
      const M chars = Characters(x, Values(x));
      const M pad = Z::Eq(x, '=');
      if (pad != 0) {
        count += Z::Count(chars & (pad - 1) & ~pad);  // before the first "="
        break;
      }
      count += Z::Count(chars);
      if (!whole) break;
      s += 64;
    }
    return Base64DecodedLength(count);
  }

  // The 16 groups of values at the start of v as 48 bytes.
  static V Pack(V values) {
    const V words = Z::MulAddBytes(values, Z::Splat32(0x01400140));  // a << 6 | b
    const V lanes = Z::MulAddWords(words, Z::Splat32(0x00011000));   // ab << 12 | cd
    return Z::Lookup64(lanes, Z::Load(kBase64Wide.order));
  }

  // Blocks with foreign bytes (line breaks, most often): each block's
  // characters are squeezed together and appended to those held in a
  // register; 64 of them decode into 48 bytes. The input moves by whole
  // blocks, so no load waits for a count. Ends once fewer than 64 bytes of
  // input or of room are left, after the characters held go out as whole
  // groups, and returns the input position of the first one left over
  // (at most three, found back from there by the scalar table).
  static const uint8_t* Gather(const uint8_t* s, const uint8_t* end, uint8_t*& out,
                               uint8_t* outEnd) {
    const V positions = Z::Load(kBytePositions.bytes);
    V held = positions;  // any bytes: none is held yet
    int32_t holding = 0;
    while (end - s >= 64 && outEnd - out >= 64) {
      const V x = Z::Load(s);
      const V values = Values(x);
      const M chars = Characters(x, values);
      const int32_t count = Z::Count(chars);
      const V squeezed = Z::Compress(chars, values);
      // Byte i: held byte i below `holding`, else squeezed byte i - holding.
      const V joined = Z::Lookup128(
          held,
          Z::Add(positions, Z::SplatWhere(~Z::First(holding), static_cast<uint8_t>(64 - holding))),
          squeezed);
      // Stored whether or not it is full, and without a branch, which the
      // data would steer: a block that is not full is stored over by the
      // next.
      const bool full = holding + count >= 64;
      Z::Store(out, Pack(joined));
      out += full ? 48 : 0;
      const V rest =
          Z::Lookup64(squeezed, Z::Add(positions, Z::Splat(static_cast<uint8_t>(64 - holding))));
      held = Z::Select(full ? ~M{0} : M{0}, joined, rest);
      holding += count - (full ? 64 : 0);
      s += 64;
    }
    int32_t groups = holding / 4;
    const int32_t room = static_cast<int32_t>((outEnd - out) / 3);
    if (groups > room) groups = room;
    if (groups > 0) {
      Z::StoreFirst(out, Pack(held), Z::First(3 * groups));
      out += 3 * groups;
    }
    for (int32_t left = holding - 4 * groups; left > 0; --left) {
      do {
        --s;
      } while (kBase64Decode.value[*s] == kNotBase64);
    }
    return s;
  }

  // Text that starts with a line of W characters (a multiple of 4, up to
  // 124) and CR LF: while each line is one of those, it is decoded whole,
  // from one or two loads at a stride fixed by W, with no squeezing.
  // Returns the position of the first line that is not.
  static const uint8_t* Lines(const uint8_t* s, const uint8_t* end, uint8_t*& out,
                              uint8_t* outEnd) {
    const V first = Z::Load(s);
    const M foreign = ~Characters(first, Values(first));
    if (foreign == 0) {
      const V second = Z::Load(s + 64);
      const M after = ~Characters(second, Values(second));
      if (after == 0) return s;
      return LinesOf(64 + Z::Lowest(after), s, end, out, outEnd);
    }
    return LinesOf(Z::Lowest(foreign), s, end, out, outEnd);
  }

  static const uint8_t* LinesOf(int32_t width, const uint8_t* s, const uint8_t* end, uint8_t*& out,
                                uint8_t* outEnd) {
    if (width < 4 || width % 4 != 0 || width > 124) return s;
    const int32_t bytes = width / 4 * 3;
    // The characters of the line in the load that holds its end.
    const int32_t at = width < 64 ? width : width - 64;
    const M before = Z::First(at);
    // MIME's width: two lines (152 characters) as three blocks, 64 + 64 +
    // 24, of which the middle one joins the lines' ends and starts by a
    // permutation: 3 decodes for 2 lines, not 4.
    if (width == 76) {
      const M last = Z::First(24);
      const V twoLines = Z::Load(kBase64Wide.twoLines);
      while (end - s >= 2 * 78 + 64 && outEnd - out >= 2 * 57 + 64) {
        uint16_t firstEnd, secondEnd;
        memcpy(&firstEnd, s + 76, 2);
        memcpy(&secondEnd, s + 154, 2);
        // Each block tested and stored before the next is loaded, so that
        // few vectors are live (8 registers in 32-bit code); a test that
        // fails leaves only stores that later ones overwrite.
        const V x = Z::Load(s);
        const V values = Values(x);
        if (!Z::None(Z::High(Z::Or(values, x))) ||
            ((firstEnd ^ kCrLf) | (secondEnd ^ kCrLf)) != 0) {
          break;
        }
        Z::Store(out, Pack(values));
        const V y = Z::Lookup128(Z::Load(s + 64), twoLines, Z::Load(s + 128));
        const V moreValues = Values(y);
        if (!Z::None(Z::High(Z::Or(moreValues, y)))) break;
        Z::Store(out + 48, Pack(moreValues));
        const V z = Z::LoadFirst(s + 130, last);
        const V lastValues =
            Z::LookupWhere(last, Z::Load(kBase64Wide.values), z, Z::Load(kBase64Wide.values + 64));
        if (!Z::None(Z::High(Z::Or(lastValues, z)))) break;
        Z::Store(out + 96, Pack(lastValues));
        s += 2 * 78;
        out += 2 * 57;
      }
    }
    while (end - s >= 128 && outEnd - out >= bytes + 64) {
      // One test of the vectors for a foreign byte among the line's
      // characters, and one of a general register for its CR LF.
      uint16_t lineEnd;
      memcpy(&lineEnd, s + width, 2);
      if (width < 64) {
        const V x = Z::Load(s);
        const V values = Values(x);
        if (!Z::None(Z::HighWhere(before, Z::Or(values, x))) || lineEnd != kCrLf) break;
        Z::Store(out, Pack(values));
      } else {
        const V x = Z::Load(s);
        // Only the line's own characters, the rest 0 and looked up as 0: a
        // load that crosses fewer cache lines, and one test for both.
        const V y = Z::LoadFirst(s + 64, before);
        const V values = Values(x);
        const V moreValues = Z::LookupWhere(before, Z::Load(kBase64Wide.values), y,
                                            Z::Load(kBase64Wide.values + 64));
        if (!Z::None(Z::High(Z::Or(Z::Or(values, x), Z::Or(moreValues, y)))) || lineEnd != kCrLf) {
          break;
        }
        Z::Store(out, Pack(values));
        Z::Store(out + 48, Pack(moreValues));
      }
      s += width + 2;
      out += bytes;
    }
    return s;
  }

  static void DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
    if (n <= 0) return;
    const uint8_t* s = p;
    const uint8_t* const end = p + length;
    uint8_t* out = q;
    uint8_t* const outEnd = q + n;
    // n was counted before the first "=", so the groups that fit in it are
    // all before it; characters past it that a block gathers are never
    // stored.
    if (end - s >= 128) s = Lines(s, end, out, outEnd);
    while (outEnd - out >= 3 && s < end) {
      // Blocks of characters alone, while they fit: nothing to count or
      // squeeze, and no position that depends on the data.
      while (end - s >= 256 && outEnd - out >= 208) {
        V values[4];
        M chars{};
        for (int32_t k = 0; k < 4; ++k) {
          const V x = Z::Load(s + 64 * k);
          values[k] = Values(x);
          const M c = Characters(x, values[k]);
          chars = k == 0 ? c : Z::Both(chars, c);  // in opmask registers
        }
        if (!Z::All(chars)) break;
        for (int32_t k = 0; k < 4; ++k) Z::Store(out + 48 * k, Pack(values[k]));
        s += 256;
        out += 192;
      }
      while (end - s >= 64 && outEnd - out >= 64) {
        const V x = Z::Load(s);
        const V values = Values(x);
        if (!Z::All(Characters(x, values))) break;
        Z::Store(out, Pack(values));
        s += 64;
        out += 48;
      }
      if (outEnd - out >= 64 && end - s >= 64) {
        s = Gather(s, end, out, outEnd);
        continue;
      }
      if (outEnd - out < 3 || s >= end) break;
      const int32_t block = end - s >= 64 ? 64 : static_cast<int32_t>(end - s);
      const V x = block == 64 ? Z::Load(s) : Z::LoadFirst(s, Z::First(block));
      V values = Values(x);
      const M chars = Characters(x, values);
      int32_t count = 64;
      if (chars != ~M{0}) {
        count = Z::Count(chars);
        if (count < 4) {
          if (count == 0) {
            s += block;
            continue;
          }
          // Too sparse for a whole group here: one the scalar way.
          s = Base64DecodeGroups(s, end, out, out + 3);
          out += 3;
          continue;
        }
        values = Z::Compress(chars, values);
      }
      int32_t groups = count / 4;
      const int32_t room = static_cast<int32_t>((outEnd - out) / 3);
      if (groups > room) groups = room;
      const V bytes = Pack(values);
      out = Z::StoreUpTo(out, outEnd, bytes, 3 * groups);
      // On to the first character not taken: the block's end, or the last
      // of those left over, found from the top.
      int32_t left = count - 4 * groups;
      if (left == 0) {
        s += block;
      } else {
        M c = chars;
        int32_t position = 0;
        for (; left > 0; --left) {
          position = Z::Highest(c);
          c &= ~(M{1} << position);
        }
        s += position;
      }
    }
    Base64DecodeGroups(s, end, out, outEnd);
    q[n] = 0;
  }
};

}  // namespace
}  // namespace kova

#endif
