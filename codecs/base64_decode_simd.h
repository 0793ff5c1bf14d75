// The Base64 decoder of the vector kernels, written once over a vector
// layer S (kernels/simd_<set>.h). A block is kBlock characters to 3/4 as
// many bytes; each 16-byte lane of it holds 4 groups, 16 characters to 12
// bytes. The class tables (kBase64Classes, in base64.h) and the
// multiply-add packing are the published method (Mula and Lemire, "Faster Base64 Encoding and
// Decoding Using AVX2 Instructions", 2018). Leftovers go to the scalar groups of base64.cpp.
//
// Internal linkage throughout, as in the layers.
#ifndef KOVA_CODECS_BASE64_DECODE_SIMD_H
#define KOVA_CODECS_BASE64_DECODE_SIMD_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "base64.h"
#include "escape_simd.h"

namespace kova {
namespace {

// How far a decoding walk moves past a block of `block` bytes whose
// characters are the set bits of `valid`: the whole block when its
// characters make whole groups of four, else to the first character past
// the last whole group, which the next block reads again.
template <class Mask>
inline int32_t Base64NextBlock(Mask valid, int32_t characters, int32_t block) {
  int32_t rest = characters % 4;
  if (rest == 0) return block;
  int32_t position = 0;
  for (; rest > 0; --rest) {
    position = HighestBit(valid);
    valid ^= Mask{1} << position;
  }
  return position;
}

// The block operations of the decoder over a layer.
template <class Layer>
struct Base64DecodeBlocks {
  using S = Layer;
  using V = typename S::V;
  using Mask = typename S::Mask;
  static constexpr int32_t kBlock = S::kBlock;  // characters
  static constexpr int32_t kBytes = kBlock / 4 * 3;
  static constexpr int32_t kHalves = kBlock / 16;
  static_assert(kBlock <= 32, "positions covers the block");
  static constexpr Mask kAllCharacters = LowBits<Mask>(kBlock);
  // The 24-bit number of each lane, its bytes high first, 12 to the lane.
  alignas(16) static constexpr uint8_t kOrder[16] = {2, 1,  0,  6,  5,    4,    10,   9,
                                                     8, 14, 13, 12, 0x80, 0x80, 0x80, 0x80};
  // Each byte its own position in a block.
  alignas(32) static constexpr uint8_t kPositions[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                                         11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                                         22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

  // Nonzero in the bytes that are characters (with countRows, also "=").
  static V Valid(V x, V high, const uint8_t* rows = kBase64Classes.rows) {
    return S::And(S::Shuffle(S::Table(rows), x),
                  S::Shuffle(S::Table(kBase64Classes.columns), high));
  }
  // Bit k set where byte k of valid is nonzero.
  static Mask ValidMask(V valid) { return ~S::MaskOf(S::Eq(valid, S::Splat(0))) & kAllCharacters; }

  // Characters x, whose high nibbles are `high`, to 12 bytes at the front of
  // each lane.
  static V Decode(V x, V high) {
    const V column = S::Add(high, S::Eq(x, '/'));
    const V values = S::Add(x, S::Shuffle(S::Table(kBase64Classes.decodeShift), column));
    const V pairs = S::MulAddBytes(values, S::Splat32(0x01400140));
    const V triples = S::MulAddWords(pairs, S::Splat32(0x00011000));
    return S::Shuffle(triples, S::Table(kOrder));
  }
  // The kBytes bytes of a decoded block at q; writes 4 bytes past them.
  static void StoreDecoded(uint8_t* q, V v) {
    for (int32_t h = 0; h < kHalves; ++h) S::StoreHalf(q + 12 * h, v, h);
  }
};

template <class S>
KOVA_KERNEL_ENTRY int32_t Base64DecodeCountVector(const uint8_t* p, int32_t length, int32_t) {
  using B = Base64DecodeBlocks<S>;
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
    const ptrdiff_t blocks =
        (end - s) / B::kBlock < kMaxTallyBlocks ? (end - s) / B::kBlock : kMaxTallyBlocks;
    const uint8_t* const stop = s + B::kBlock * blocks;
    for (const uint8_t* b = s; b < stop; b += B::kBlock) {
      const auto x = S::Load(b);
      const auto v = B::Valid(x, S::HighNibbles(x), kBase64Classes.countRows);
      foreign = S::Sub(foreign, S::Eq(v, S::Splat(0)));
      pads = S::Or(pads, v);
    }
    if (S::MaskOf(pads) != 0) break;
    count += static_cast<int32_t>(B::kBlock * blocks - S::SumBytes(foreign));
    s = stop;
  }
  for (; end - s >= B::kBlock; s += B::kBlock) {
    const auto x = S::Load(s);
    const typename B::Mask valid = B::ValidMask(B::Valid(x, S::HighNibbles(x)));
    const typename B::Mask pads = S::MaskOf(S::Eq(x, '='));
    if (pads != 0) {
      // Only the characters before the first "=" count.
      return Base64DecodedLength(count + Popcount(valid & ((pads & (0 - pads)) - 1)));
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
KOVA_KERNEL_ENTRY void Base64DecodeWriteVector(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n, int32_t) {
  using B = Base64DecodeBlocks<S>;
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
    const typename B::Mask valid = B::ValidMask(B::Valid(x, high));
    if (valid == B::kAllCharacters) {
      B::StoreDecoded(out, B::Decode(x, high));
      s += B::kBlock;
      out += B::kBytes;
      continue;
    }
    const int32_t start = LowestBit(static_cast<typename B::Mask>(~valid));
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
    const typename B::Mask after = valid >> start;
    if (after != 0 && end - s >= 2 * B::kBlock) {
      const int32_t run = LowestBit(after);
      const auto joined = S::Blend(
          x, S::Load(s + run),
          S::GreaterSigned(S::Load(B::kPositions), S::Splat(static_cast<uint8_t>(start - 1))));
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
