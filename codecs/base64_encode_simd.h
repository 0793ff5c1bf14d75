// The Base64 encoder of the vector kernels, written once over a vector
// layer S (kernels/simd_<set>.h). A block is kBlock characters from 3/4 as
// many bytes; each 16-byte lane of it holds 4 groups, 12 bytes to 16
// characters. The sextet split by multiplies and the offset table
// (kBase64Classes, in base64.h) are the published method (Mula and Lemire, "Faster Base64 Encoding
// and Decoding Using AVX2 Instructions", 2018). Leftovers go to the scalar groups of base64.cpp.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_BASE64_ENCODE_SIMD_H
#define KOVA_CODECS_BASE64_ENCODE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base64.h"
#include "escape_simd.h"

namespace kova {
namespace {

// The encoder's layout tables (its class table is base64.h's): the spread,
// whose first lane may start 4 bytes in, and the 16-byte line end, the same
// in every lane.
struct Base64EncodeTables {
  // Each group's bytes b0 b1 b2 as the 16-bit words b0:b1 and b1:b2, in
  // which the four sextets sit at bits 10, 4 (first word), 6 and 0 (second).
  alignas(32) uint8_t spread[32];
  // Keeps a line's 12 last characters and puts CR LF after them.
  alignas(16) uint8_t lineTailKeep[16];
  alignas(16) uint8_t lineBreak[16];
};

constexpr Base64EncodeTables BuildBase64EncodeTables(int32_t lead) {
  Base64EncodeTables t{};
  for (int32_t h = 0; h < 2; ++h) {
    const int32_t from = h == 0 ? lead : 0;
    for (int32_t g = 0; g < 4; ++g) {
      const int32_t b = from + 3 * g;
      const int32_t word[4] = {b + 1, b, b + 2, b + 1};
      for (int32_t j = 0; j < 4; ++j) t.spread[16 * h + 4 * g + j] = static_cast<uint8_t>(word[j]);
    }
  }
  for (int32_t i = 0; i < 16; ++i) {
    t.lineTailKeep[i] = i < 12 ? 0xFF : 0;
    t.lineBreak[i] = i == 12 ? '\r' : i == 13 ? '\n' : 0;
  }
  return t;
}

// The block operations of the encoder over a layer.
template <class Layer>
struct Base64EncodeBlocks {
  using S = Layer;
  using V = typename S::V;
  static constexpr int32_t kBlock = S::kBlock;  // characters
  static constexpr int32_t kBytes = kBlock / 4 * 3;
  static constexpr int32_t kGroups = kBlock / 4;
  static constexpr int32_t kHalves = kBlock / 16;
  static_assert(kBlock == 16 || kBlock == 32, "the spread covers one or two lanes");
  // A shuffle looks up within its 16-byte lane only, so an encoder's load
  // must bring each lane's 12 bytes into that lane: a block of two lanes
  // loads from 4 bytes before its first byte, so that its second 12 sit at
  // the start of the second lane.
  static constexpr int32_t kLead = kHalves > 1 ? 4 : 0;
  // An encoded block reads p[-kLead] to p[kReach - 1].
  static constexpr int32_t kReach = kBytes + 4;
  static constexpr Base64EncodeTables kTables = BuildBase64EncodeTables(kLead);

  // The 12 bytes at the place of each lane in v (see kLead) as 16 characters.
  static V Encode(V in) {
    const V words = S::Shuffle(in, S::Load(kTables.spread));
    // One multiply moves sextets 0 and 2 down to bit 0 of their words,
    // another moves sextets 1 and 3 up to bit 8: one sextet per byte.
    const V down = S::MulHigh16(S::And(words, S::Splat32(0x0FC0FC00)), S::Splat32(0x04000040));
    const V up = S::MulLow16(S::And(words, S::Splat32(0x003F03F0)), S::Splat32(0x01000010));
    const V sextets = S::Or(down, up);
    V run = S::SubSaturate(sextets, S::Splat(51));
    run = S::Sub(run, S::GreaterSigned(sextets, S::Splat(25)));
    return S::Add(sextets, S::Shuffle(S::Table(kBase64Classes.encodeShift), run));
  }
  // The kBytes bytes at p as kBlock characters.
  static V EncodeAt(const uint8_t* p) { return Encode(S::Load(p - kLead)); }
};

// `blocks` whole blocks from p to out, two at a time.
template <class B>
inline void Base64EncodeBlockRun(const uint8_t*& p, uint8_t*& out, ptrdiff_t blocks) {
  for (; blocks >= 2; blocks -= 2) {
    const auto first = B::EncodeAt(p);
    const auto second = B::EncodeAt(p + B::kBytes);
    B::S::Store(out, first);
    B::S::Store(out + B::kBlock, second);
    p += 2 * B::kBytes;
    out += 2 * B::kBlock;
  }
  for (; blocks > 0; --blocks) {
    B::S::Store(out, B::EncodeAt(p));
    p += B::kBytes;
    out += B::kBlock;
  }
}

// Encodes line by line from a line with `left` groups to go, each line in
// whole blocks and a last shorter one, which is cut at the line's end (its
// extra characters are overwritten by the CR LF and the next line), as far
// as whole blocks fit in the input and the result, and for at most `lines`
// line breaks. A block writes kBlock bytes; p is at least kLead bytes into
// the input.
template <class B>
inline void Base64EncodeLinesChecked(const uint8_t*& p, const uint8_t* end, uint8_t*& out,
                                     uint8_t* outEnd, int32_t& left, int32_t groupsPerLine,
                                     int32_t lines) {
  for (; lines > 0; --lines) {
    const ptrdiff_t byInput = (end - p - (B::kReach - B::kBytes)) / B::kBytes;
    const ptrdiff_t byOutput = (outEnd - out) / B::kBlock;
    const ptrdiff_t whole = left / B::kGroups;
    ptrdiff_t blocks = whole < byInput ? whole : byInput;
    if (byOutput < blocks) blocks = byOutput;
    left -= static_cast<int32_t>(B::kGroups * blocks);
    Base64EncodeBlockRun<B>(p, out, blocks);
    if (left >= B::kGroups) return;  // the input or the result ends first
    if (left > 0) {
      if (end - p < B::kReach || outEnd - out < B::kBlock) return;
      B::S::Store(out, B::EncodeAt(p));
      p += 3 * left;
      out += 4 * left;
    }
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    left = groupsPerLine;
  }
}

// Lines of 76 characters and CR LF, one per half a step: the first 16
// groups of each in whole blocks, the 3 left in its half of one more vector,
// which also brings the line's CR LF. Each half's store reaches 2 bytes past
// its line's break, into the next line, whose first store comes later.
// Reads 7 bytes past a step's input and writes 2 past its text.
template <class B>
inline void Base64EncodeLines76(const uint8_t*& p, uint8_t*& out, ptrdiff_t steps) {
  using S = typename B::S;
  constexpr int32_t kIn = 57, kOut = 78, kWhole = 48;
  for (; steps > 0; --steps) {
    const auto tails = B::Encode(S::LoadHalves(p + kWhole - B::kLead, kIn + B::kLead));
    const auto lineTails =
        S::Or(S::And(tails, S::Table(B::kTables.lineTailKeep)), S::Table(B::kTables.lineBreak));
    for (int32_t h = 0; h < B::kHalves; ++h) {
      for (int32_t b = 0; b < kWhole; b += B::kBytes) {
        S::Store(out + b / 3 * 4, B::EncodeAt(p + b));
      }
      S::StoreHalf(out + kWhole / 3 * 4, lineTails, h);
      p += kIn;
      out += kOut;
    }
  }
}

template <class S>
KOVA_KERNEL_ENTRY void Base64EncodeWriteVector(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n, int32_t lineWrap) {
  using B = Base64EncodeBlocks<S>;
  const int32_t groupsPerLine = Base64GroupsPerLine(lineWrap);
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* const outEnd = q + n;
  uint8_t* out = q;
  if (end - p < 64) {
    Base64EncodeGroups(p, static_cast<int32_t>(end - p), out, groupsPerLine, 0);
    if (n > 0) q[n] = 0;
    return;
  }
  // Groups the scalar way until every block can load the bytes before it;
  // then the rest of the first line.
  constexpr int32_t kLeadGroups = (B::kLead + 2) / 3;
  out = Base64EncodeGroups(p, 3 * kLeadGroups, out, groupsPerLine, 0);
  p += 3 * kLeadGroups;
  int32_t left = groupsPerLine - kLeadGroups % groupsPerLine;
  if (groupsPerLine == INT32_MAX && (reinterpret_cast<uintptr_t>(out) & 3) == 0) {
    // Without breaks, one block and then as many of its groups as bring the
    // result to a block boundary: no store after it straddles two cache
    // lines.
    const int32_t groups =
        static_cast<int32_t>((0u - reinterpret_cast<uintptr_t>(out)) & (B::kBlock - 1)) / 4;
    S::Store(out, B::EncodeAt(p));
    p += 3 * groups;
    out += 4 * groups;
    left -= groups;
  }
  Base64EncodeLinesChecked<B>(p, end, out, outEnd, left, groupsPerLine, 1);
  // The lines that lie wholly inside the input and the result with a block
  // to spare, without a bound to check on the way.
  const int64_t lineInput = 3 * int64_t{groupsPerLine};
  const int64_t lineOutput = 4 * int64_t{groupsPerLine} + 2;
  if (groupsPerLine != INT32_MAX && left == groupsPerLine && end - p >= lineInput + B::kReach &&
      outEnd - out >= lineOutput + B::kBlock) {
    ptrdiff_t lines = static_cast<ptrdiff_t>((end - p - B::kReach) / lineInput);
    const ptrdiff_t byOutput = static_cast<ptrdiff_t>((outEnd - out - B::kBlock) / lineOutput);
    if (byOutput < lines) lines = byOutput;
    if (groupsPerLine == 19) {
      // A step reads 7 bytes and writes 2 past its lines, within the block
      // to spare that the count of lines keeps.
      const ptrdiff_t steps = lines / B::kHalves;
      Base64EncodeLines76<B>(p, out, steps);
      lines -= B::kHalves * steps;
    }
    const int32_t whole = groupsPerLine / B::kGroups;
    const int32_t part = groupsPerLine % B::kGroups;
    for (; lines > 0; --lines) {
      Base64EncodeBlockRun<B>(p, out, whole);
      if (part > 0) {
        S::Store(out, B::EncodeAt(p));
        p += 3 * part;
        out += 4 * part;
      }
      out[0] = '\r';
      out[1] = '\n';
      out += 2;
    }
  }
  Base64EncodeLinesChecked<B>(p, end, out, outEnd, left, groupsPerLine, INT32_MAX);
  Base64EncodeGroups(p, static_cast<int32_t>(end - p), out, groupsPerLine, groupsPerLine - left);
  if (n > 0) q[n] = 0;
}

}  // namespace
}  // namespace kova

#endif
