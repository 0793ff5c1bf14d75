// The Base64 walks of the vector kernels, written once over a vector layer S
// (simd_ssse3.h, simd_avx2.h). A block is kBlock characters and 3/4 as many
// bytes; each 16-byte half of it holds 4 groups, 12 bytes to 16 characters.
// The sextet split by multiplies, the offset tables and the decoder's
// multiply-add packing are the published method (Mula and Lemire, "Faster
// Base64 Encoding and Decoding Using AVX2 Instructions", 2018). Leftovers
// go to the scalar groups of base64_kernels.h.
//
// Internal linkage throughout, as in the layers. Include it only from kernel
// files compiled with at least SSSE3, after their layer.
#ifndef KOVA_CODECS_BASE64_SIMD_H
#define KOVA_CODECS_BASE64_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base64.h"
#include "base64_kernels.h"
#include "escape_simd.h"

namespace kova {
namespace {

// The 16-byte tables of the blocks, the same in every half, and the one
// that is not: the encoder's spread, whose first half may start 4 bytes in.
struct Base64Tables {
  // Each group's bytes b0 b1 b2 as the 16-bit words b0:b1 and b1:b2, in
  // which the four sextets sit at bits 10, 4 (first word), 6 and 0 (second).
  alignas(32) uint8_t spread[32];
  // From a sextet's run of the alphabet (0-25 index 0, 26-51 index 1, 52-63
  // indexes 2-13) to the distance to its character.
  alignas(16) uint8_t encodeShift[16];
  // The rows of each byte class: a byte is a character when its low nibble's
  // row shares a bit with its high nibble's column; columns 4 and 6, and 5
  // and 7, hold the same rows. A byte from 0x80 on finds a zero row, as
  // pshufb gives for a set top bit, so the low nibble needs no mask. In
  // countRows "=" alone also has bit 0x80, which the counting pass finds it by.
  alignas(16) uint8_t rows[16];
  alignas(16) uint8_t countRows[16];
  alignas(16) uint8_t columns[16];
  // One distance per column from character to sextet, but "+" and "/" share
  // one: "/" takes index 1.
  alignas(16) uint8_t decodeShift[16];
  // The 24-bit number of each lane, its bytes high first, 12 to the half.
  alignas(16) uint8_t order[16];
  // Keeps a line's 12 last characters and puts CR LF after them.
  alignas(16) uint8_t lineTailKeep[16];
  alignas(16) uint8_t lineBreak[16];
  // Each byte its own position in a block.
  alignas(32) uint8_t positions[32];
};

constexpr Base64Tables BuildBase64Tables(int32_t lead) {
  Base64Tables t{};
  for (int32_t h = 0; h < 2; ++h) {
    const int32_t from = h == 0 ? lead : 0;
    for (int32_t g = 0; g < 4; ++g) {
      const int32_t b = from + 3 * g;
      const int32_t word[4] = {b + 1, b, b + 2, b + 1};
      for (int32_t j = 0; j < 4; ++j) t.spread[16 * h + 4 * g + j] = static_cast<uint8_t>(word[j]);
    }
  }
  constexpr int8_t encodeShift[16] = {65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16};
  constexpr uint8_t rows[16] = {0x0A, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E, 0x0E,
                                0x0E, 0x0E, 0x0C, 0x05, 0x04, 0x04, 0x04, 0x05};
  constexpr uint8_t columns[16] = {0, 0, 0x01, 0x82, 0x04, 0x08, 0x04, 0x08};
  constexpr int8_t decodeShift[16] = {0, 16, 19, 4, -65, -65, -71, -71};
  constexpr uint8_t order[16] = {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
  for (int32_t i = 0; i < 16; ++i) {
    t.encodeShift[i] = static_cast<uint8_t>(encodeShift[i]);
    t.rows[i] = rows[i];
    t.countRows[i] = i == ('=' & 0x0F) ? (rows[i] | 0x80) : rows[i];
    t.columns[i] = columns[i];
    t.decodeShift[i] = static_cast<uint8_t>(decodeShift[i]);
    t.order[i] = order[i];
    t.lineTailKeep[i] = i < 12 ? 0xFF : 0;
    t.lineBreak[i] = i == 12 ? '\r' : i == 13 ? '\n' : 0;
  }
  for (int32_t i = 0; i < 32; ++i) t.positions[i] = static_cast<uint8_t>(i);
  return t;
}

// The block operations of the Base64 walks over a layer.
template <class Layer>
struct Base64Blocks {
  using S = Layer;
  using V = typename S::V;
  static constexpr int32_t kBlock = S::kBlock;  // characters
  static constexpr int32_t kBytes = kBlock / 4 * 3;
  static constexpr int32_t kGroups = kBlock / 4;
  static constexpr int32_t kHalves = kBlock / 16;
  static constexpr uint32_t kAllCharacters = kBlock == 32 ? ~0u : (1u << kBlock) - 1;
  // A shuffle looks up within its 16-byte half only, so an encoder's load
  // must bring each half's 12 bytes into that half: a block of two halves
  // loads from 4 bytes before its first byte, so that its second 12 sit at
  // the start of the second half.
  static constexpr int32_t kLead = kHalves > 1 ? 4 : 0;
  // An encoded block reads p[-kLead] to p[kReach - 1].
  static constexpr int32_t kReach = kBytes + 4;
  static constexpr Base64Tables kTables = BuildBase64Tables(kLead);

  // The 12 bytes at the place of each half in v (see kLead) as 16 characters.
  static V Encode(V in) {
    const V words = S::Shuffle(in, S::Load(kTables.spread));
    // One multiply moves sextets 0 and 2 down to bit 0 of their words,
    // another moves sextets 1 and 3 up to bit 8: one sextet per byte.
    const V down = S::MulHigh16(S::And(words, S::Splat32(0x0FC0FC00)), S::Splat32(0x04000040));
    const V up = S::MulLow16(S::And(words, S::Splat32(0x003F03F0)), S::Splat32(0x01000010));
    const V sextets = S::Or(down, up);
    V run = S::SubSaturate(sextets, S::Splat(51));
    run = S::Sub(run, S::GreaterSigned(sextets, S::Splat(25)));
    return S::Add(sextets, S::Shuffle(S::Table(kTables.encodeShift), run));
  }
  // The kBytes bytes at p as kBlock characters.
  static V EncodeAt(const uint8_t* p) { return Encode(S::Load(p - kLead)); }

  // Nonzero in the bytes that are characters (with countRows, also "=").
  static V Valid(V x, V high, const uint8_t* rows = kTables.rows) {
    return S::And(S::Shuffle(S::Table(rows), x), S::Shuffle(S::Table(kTables.columns), high));
  }
  // Bit k set where byte k of valid is nonzero.
  static uint32_t ValidMask(V valid) {
    return ~S::Mask(S::Eq(valid, S::Splat(0))) & kAllCharacters;
  }

  // Characters x, whose high nibbles are `high`, to 12 bytes at the front of
  // each half.
  static V Decode(V x, V high) {
    const V column = S::Add(high, S::Eq(x, '/'));
    const V values = S::Add(x, S::Shuffle(S::Table(kTables.decodeShift), column));
    const V pairs = S::MulAddBytes(values, S::Splat32(0x01400140));
    const V triples = S::MulAddWords(pairs, S::Splat32(0x00011000));
    return S::Shuffle(triples, S::Table(kTables.order));
  }
  // The kBytes bytes of a decoded block at q; writes 4 bytes past them.
  static void StoreDecoded(uint8_t* q, V v) {
    for (int32_t h = 0; h < kHalves; ++h) S::StoreHalf(q + 12 * h, v, h);
  }
};

// --- Encode -------------------------------------------------------------------

// `blocks` whole blocks from p to out, two at a time.
template <class B>
inline void Base64EncodeBlocks(const uint8_t*& p, uint8_t*& out, ptrdiff_t blocks) {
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
    Base64EncodeBlocks<B>(p, out, blocks);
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
void Base64EncodeWalk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t lineWrap) {
  using B = Base64Blocks<S>;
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
      Base64EncodeBlocks<B>(p, out, whole);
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

// --- Decode -------------------------------------------------------------------

template <class S>
int32_t Base64DecodeCountWalk(const uint8_t* p, int32_t length) {
  using B = Base64Blocks<S>;
  BuildBase64DecodeTable();
  if (length <= 0) return 0;
  const uint8_t* s = p;
  const uint8_t* const end = p + length;
  // At most `length`: 32 bits hold it on every target.
  int32_t count = 0;
  while (end - s >= B::kBlock) {
    // Per-byte counters of foreign bytes, summed before they can wrap. A "="
    // counts as a character here but leaves its bit in `pads`: a round that
    // saw one is counted again block by block below. One block a step keeps
    // the live vectors within the eight registers of 32-bit targets.
    auto foreign = S::Splat(0);
    auto pads = S::Splat(0);
    const ptrdiff_t blocks = (end - s) / B::kBlock < 255 ? (end - s) / B::kBlock : 255;
    const uint8_t* const stop = s + B::kBlock * blocks;
    for (const uint8_t* b = s; b < stop; b += B::kBlock) {
      const auto x = S::Load(b);
      const auto v = B::Valid(x, S::HighNibbles(x), B::kTables.countRows);
      foreign = S::Sub(foreign, S::Eq(v, S::Splat(0)));
      pads = S::Or(pads, v);
    }
    if (S::Mask(pads) != 0) break;
    count += static_cast<int32_t>(B::kBlock * blocks - S::SumBytes(foreign));
    s = stop;
  }
  for (; end - s >= B::kBlock; s += B::kBlock) {
    const auto x = S::Load(s);
    const uint32_t valid = B::ValidMask(B::Valid(x, S::HighNibbles(x)));
    const uint32_t pads = S::Mask(S::Eq(x, '='));
    if (pads != 0) {
      // Only the characters before the first "=" count.
      return Base64DecodedLength(count + Popcount(valid & ((pads & (0u - pads)) - 1)));
    }
    count += Popcount(valid);
  }
  bool sawPad = false;
  return Base64DecodedLength(count + Base64CountCharacters(s, end, &sawPad));
}

// The longest line the line loop takes; longer lines are rare and the
// general loop serves them well.
constexpr int32_t kBase64MaxLineWidth = 1024;

// Decodes one line of `width` characters (kWidth when not zero), a multiple
// of 4 from 32 on, to 3/4 as many bytes at out, in whole blocks and one
// overlapping the one before for the rest; writes up to 8 bytes past them.
// Tells whether it was such a line, followed by CR LF; when not, what it
// wrote is overwritten by whatever decodes the line next.
template <class B, int32_t kWidth>
inline bool Base64DecodeLine(const uint8_t* s, uint8_t* out, int32_t width) {
  using S = typename B::S;
  const int32_t w = kWidth != 0 ? kWidth : width;
  auto least = S::Splat(0xFF);
  int32_t i = 0;
  for (; i + B::kBlock <= w; i += B::kBlock) {
    const auto x = S::Load(s + i);
    const auto high = S::HighNibbles(x);
    least = S::MinUnsigned(least, B::Valid(x, high));
    B::StoreDecoded(out + i / 4 * 3, B::Decode(x, high));
  }
  if (i < w) {
    const auto x = S::Load(s + w - B::kBlock);
    const auto high = S::HighNibbles(x);
    least = S::MinUnsigned(least, B::Valid(x, high));
    B::StoreDecoded(out + (w - B::kBlock) / 4 * 3, B::Decode(x, high));
  }
  uint16_t breakBytes;
  memcpy(&breakBytes, s + w, 2);
  return breakBytes == ('\r' | '\n' << 8) && B::ValidMask(least) == B::kAllCharacters;
}

// One line a half, each of `width` characters and CR LF, as DecodeLine does
// them, for widths whose last block holds at most 16 characters: the last
// 16 characters of every line share one vector.
template <class B, int32_t kWidth>
inline bool Base64DecodeLineGroup(const uint8_t* s, uint8_t* out, int32_t width) {
  using S = typename B::S;
  const int32_t w = kWidth != 0 ? kWidth : width;
  const int32_t bytes = w / 4 * 3;
  const auto x = S::LoadHalves(s + w - 16, w + 2);
  const auto high = S::HighNibbles(x);
  auto least = B::Valid(x, high);
  const auto tails = B::Decode(x, high);
  bool breaks = true;
  // Each line's stores in order: its last one reaches 4 bytes into the next
  // line's.
  for (int32_t h = 0; h < B::kHalves; ++h) {
    const uint8_t* const line = s + h * (w + 2);
    uint8_t* const to = out + h * bytes;
    for (int32_t i = 0; i + B::kBlock <= w; i += B::kBlock) {
      const auto xi = S::Load(line + i);
      const auto highi = S::HighNibbles(xi);
      least = S::MinUnsigned(least, B::Valid(xi, highi));
      B::StoreDecoded(to + i / 4 * 3, B::Decode(xi, highi));
    }
    S::StoreHalf(to + bytes - 12, tails, h);
    uint16_t breakBytes;
    memcpy(&breakBytes, line + w, 2);
    breaks &= breakBytes == ('\r' | '\n' << 8);
  }
  return breaks & (B::ValidMask(least) == B::kAllCharacters);
}

// Lines of `width` characters and CR LF, as long as they come and fit.
template <class B, int32_t kWidth>
inline void Base64DecodeLines(const uint8_t*& s, const uint8_t* end, uint8_t*& out, uint8_t* outEnd,
                              int32_t width) {
  const int32_t w = kWidth != 0 ? kWidth : width;
  const int32_t bytes = w / 4 * 3;
  ptrdiff_t lines = (end - s) / (w + 2);
  const ptrdiff_t byOutput = (outEnd - out - 8) / bytes;
  if (byOutput < lines) lines = byOutput;
  if (w % B::kBlock != 0 && w % B::kBlock <= 16) {
    for (; lines >= B::kHalves; lines -= B::kHalves) {
      if (!Base64DecodeLineGroup<B, kWidth>(s, out, w)) break;
      s += B::kHalves * (w + 2);
      out += B::kHalves * bytes;
    }
  }
  for (; lines > 0; --lines) {
    if (!Base64DecodeLine<B, kWidth>(s, out, w)) return;
    s += w + 2;
    out += bytes;
  }
}

template <class S>
void Base64DecodeWriteWalk(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  using B = Base64Blocks<S>;
  const uint8_t* s = p;
  const uint8_t* const end = p + (length > 0 ? length : 0);
  uint8_t* out = q;
  uint8_t* const outEnd = q + n;
  // A block's characters, moved together when it holds foreign bytes.
  alignas(32) uint8_t packed[B::kBlock + 8] = {};
  // Where the line being read began, when nothing but characters came since
  // (else null), and the width of the line before it: two lines of the same
  // width, ended by CR LF, send the text to the line loop.
  const uint8_t* lineStart = s;
  ptrdiff_t lastWidth = -1;
  // A block reads kBlock bytes and writes up to kBlock, of which the bytes
  // of its whole groups stay; the rest is overwritten by the next block.
  for (;;) {
    // Two blocks at a time while both are all characters, with the bounds
    // taken up front. With sixteen vector registers both blocks are checked
    // before either is decoded; with eight (32-bit targets) each is decoded
    // and stored before the pair is checked, so that only one block is live
    // at a time: what a pair that fails the check wrote is overwritten by the
    // blocks that decode it again.
    ptrdiff_t pairs = (end - s) / (2 * B::kBlock);
    const ptrdiff_t byOutput = (outEnd - out - 8) / (2 * B::kBytes);
    if (byOutput < pairs) pairs = byOutput;
    for (; pairs > 0; --pairs) {
      if constexpr (sizeof(void*) == 8) {
        const auto x0 = S::Load(s);
        const auto x1 = S::Load(s + B::kBlock);
        const auto high0 = S::HighNibbles(x0);
        const auto high1 = S::HighNibbles(x1);
        const auto valid = S::MinUnsigned(B::Valid(x0, high0), B::Valid(x1, high1));
        if (B::ValidMask(valid) != B::kAllCharacters) break;
        B::StoreDecoded(out, B::Decode(x0, high0));
        B::StoreDecoded(out + B::kBytes, B::Decode(x1, high1));
      } else {
        auto least = S::Splat(0xFF);
        for (int32_t b = 0; b < 2; ++b) {
          const auto x = S::Load(s + b * B::kBlock);
          const auto high = S::HighNibbles(x);
          least = S::MinUnsigned(least, B::Valid(x, high));
          B::StoreDecoded(out + b * B::kBytes, B::Decode(x, high));
        }
        if (B::ValidMask(least) != B::kAllCharacters) break;
      }
      s += 2 * B::kBlock;
      out += 2 * B::kBytes;
    }
    if (end - s < B::kBlock || outEnd - out < B::kBlock) break;
    const auto x = S::Load(s);
    const auto high = S::HighNibbles(x);
    const uint32_t valid = B::ValidMask(B::Valid(x, high));
    if (valid == B::kAllCharacters) {
      B::StoreDecoded(out, B::Decode(x, high));
      s += B::kBlock;
      out += B::kBytes;
      continue;
    }
    const int32_t start = __builtin_ctz(~valid);
    // s[start + 1] is at most the input's terminating byte.
    if (s[start] == '\r' && s[start + 1] == '\n') {
      const uint8_t* const lineEnd = s + start;
      const ptrdiff_t width = lineStart != nullptr ? lineEnd - lineStart : -1;
      if (width == lastWidth && width % 4 == 0 && width >= 32 && width <= kBase64MaxLineWidth &&
          start % 4 == 0) {
        // The characters before the break are whole groups: decode them,
        // then the lines that follow.
        B::StoreDecoded(out, B::Decode(x, high));
        out += start / 4 * 3;
        s = lineEnd + 2;
        if (width == 76) {
          Base64DecodeLines<B, 76>(s, end, out, outEnd, 76);
        } else {
          Base64DecodeLines<B, 0>(s, end, out, outEnd, static_cast<int32_t>(width));
        }
        lineStart = s;
        continue;
      }
      lastWidth = width;
      lineStart = lineEnd + 2;
    } else {
      lineStart = nullptr;
      lastWidth = -1;
    }
    // Most often one run of foreign bytes (a line break) lies inside the
    // block: then the characters after it, loaded again from just past the
    // run, complete the block.
    const uint32_t after = valid >> start;
    if (after != 0 && end - s >= 2 * B::kBlock) {
      const int32_t run = __builtin_ctz(after);
      const auto joined = S::Blend(x, S::Load(s + run),
                                   S::GreaterSigned(S::Load(B::kTables.positions),
                                                    S::Splat(static_cast<uint8_t>(start - 1))));
      const auto joinedHigh = S::HighNibbles(joined);
      if (B::ValidMask(B::Valid(joined, joinedHigh)) == B::kAllCharacters) {
        B::StoreDecoded(out, B::Decode(joined, joinedHigh));
        s += B::kBlock + run;
        out += B::kBytes;
        continue;
      }
    }
    lineStart = nullptr;
    const int32_t characters = Popcount(valid);
    if (characters < 4) {
      // Too sparse for a whole group here: one group the scalar way, which
      // also moves past the block when it is empty.
      s = Base64DecodeGroups(s, end, out, out + 3);
      out += 3;
      continue;
    }
    S::Compact(x, valid, packed);
    const auto gathered = S::Load(packed);
    B::StoreDecoded(out, B::Decode(gathered, S::HighNibbles(gathered)));
    out += 3 * (characters / 4);
    s += Base64NextBlock(valid, characters, B::kBlock);
  }
  Base64DecodeGroups(s, end, out, outEnd);
  if (n > 0) q[n] = 0;
}

}  // namespace
}  // namespace kova

#endif
