// Every operation of a vector layer against a scalar model of the contract
// its header states (kernels/simd_ssse3.h), over random blocks. Included by
// one small file per layer (layer_check_<set>.cpp), compiled with that
// set's flags and without the test framework, whose inline functions must
// not come out built for an instruction set the processor may lack.
#ifndef KOVA_TESTS_LAYERS_LAYER_MODEL_H
#define KOVA_TESTS_LAYERS_LAYER_MODEL_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "layer_checks.h"

namespace kovatest {
namespace {

// Blocks of bytes that meet the edges of every rule: 0, 0x0F, 0x7F, 0x80,
// 0xFF and their neighbours come often, the rest at random.
class Bytes {
 public:
  // Xorshift maps a zero state to zero for good, so the lowest bit is forced on; seeds 6 and 7
  // therefore give the same bytes.
  explicit Bytes(uint64_t seed) : state_(seed | 1) {}
  uint8_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    static constexpr uint8_t kEdges[] = {0x00, 0x01, 0x0F, 0x10, 0x7E, 0x7F,
                                         0x80, 0x81, 0xF0, 0xFE, 0xFF};
    // The choice and the random byte come from separate bits of the state. A pick below 96 of 256,
    // three in eight, takes an edge: 95 gives 95 % 11 = 7, which is 0x81.
    const uint8_t pick = static_cast<uint8_t>(state_ >> 24);
    return pick < 96 ? kEdges[pick % sizeof kEdges] : static_cast<uint8_t>(state_ >> 40);
  }
  void Fill(uint8_t* b, int n) {
    for (int i = 0; i < n; ++i) b[i] = Next();
  }

 private:
  uint64_t state_;
};

// Holds one round's random inputs. Each check works out the wanted bytes with plain integer code,
// runs the operation of S on the same inputs, and compares through Expect, the one place that
// writes to the report.
template <class S>
class LayerModel {
 public:
  static constexpr int N = S::kBlock;
  using V = typename S::V;

  LayerModel(LayerReport& report, uint64_t seed) : report_(report), bytes_(seed) {}

  void RunAll(int rounds) {
    for (int r = 0; r < rounds; ++r) {
      bytes_.Fill(a_, 2 * N);
      bytes_.Fill(b_, N);
      bytes_.Fill(c_, N);
      for (int k = 0; k < N; ++k) mask_[k] = (c_[k] & 1) ? 0xFF : 0;
      Bytewise();
      Lanes();
      Masks();
      Words();
    }
  }

 private:
  V A() const { return S::Load(a_); }
  V B() const { return S::Load(b_); }

  void Expect(const char* op, const uint8_t* got, const uint8_t* want, int n) {
    ++report_.checks;
    if (memcmp(got, want, static_cast<size_t>(n)) == 0) return;
    // Later failures are only counted, so the text stays that of the first. The scan needs no
    // bound, since memcmp has found a difference within n bytes.
    if (report_.failures++ == 0) {
      int k = 0;
      while (got[k] == want[k]) ++k;
      snprintf(report_.first, sizeof report_.first, "%s: byte %d is 0x%02X, the model's 0x%02X", op,
               k, got[k], want[k]);
    }
  }
  void ExpectV(const char* op, V got, const uint8_t* want) {
    uint8_t out[N];
    S::Store(out, got);
    Expect(op, out, want, N);
  }
  void ExpectU(const char* op, uint64_t got, uint64_t want) {
    uint8_t g[8], w[8];
    memcpy(g, &got, 8);
    memcpy(w, &want, 8);
    Expect(op, g, w, 8);
  }

  // Shuffle's rule: 0 from an index of 0x80 up, else the index's low
  // nibble within the lane of byte k.
  static uint8_t LookUp(const uint8_t* v, int k, uint8_t index) {
    // For k = 20 and index 0x13 the lane starts at 16 and the nibble is 3, so the result is v[19];
    // bits 4 to 6 of the index have no effect.
    return index >= 0x80 ? 0 : v[k / 16 * 16 + (index & 15)];
  }

  void Bytewise() {
    uint8_t want[N];
    // The cast keeps the low byte, so Add's 0xFF + 0x01 = 0x100 becomes 0x00. Each call overwrites
    // want, so a model must be compared before the next one is built.
    const auto each = [&](auto f) {
      for (int k = 0; k < N; ++k) want[k] = static_cast<uint8_t>(f(a_[k], b_[k], k));
    };
    // Goes first because the later checks depend on Load and Store: a mismatch in them is then the
    // one described.
    ExpectV("Load/Store", A(), a_);
    each([&](int, int, int) { return c_[0]; });
    ExpectV("Splat", S::Splat(c_[0]), want);
    each([](int x, int y, int) { return x == y ? 0xFF : 0; });
    ExpectV("Eq", S::Eq(A(), B()), want);
    each([&](int x, int, int) { return x == c_[1] ? 0xFF : 0; });
    ExpectV("Eq byte", S::Eq(A(), c_[1]), want);
    each([](int x, int y, int) { return int8_t(x) > int8_t(y) ? 0xFF : 0; });
    ExpectV("GreaterSigned", S::GreaterSigned(A(), B()), want);
    each([](int x, int y, int) { return x < y ? x : y; });
    ExpectV("MinUnsigned", S::MinUnsigned(A(), B()), want);
    each([](int x, int y, int) { return x & y; });
    ExpectV("And", S::And(A(), B()), want);
    each([](int x, int y, int) { return ~x & y; });
    ExpectV("AndNot", S::AndNot(A(), B()), want);
    each([](int x, int y, int) { return x | y; });
    ExpectV("Or", S::Or(A(), B()), want);
    each([](int x, int y, int) { return x + y; });
    ExpectV("Add", S::Add(A(), B()), want);
    each([](int x, int y, int) { return x - y; });
    ExpectV("Sub", S::Sub(A(), B()), want);
    each([](int x, int y, int) { return x + y > 255 ? 255 : x + y; });
    ExpectV("AddSaturated", S::AddSaturated(A(), B()), want);
    each([](int x, int y, int) { return x > y ? x - y : 0; });
    ExpectV("SubSaturate", S::SubSaturate(A(), B()), want);
    each([](int x, int, int) { return x >> 4; });
    ExpectV("HighNibbles", S::HighNibbles(A()), want);
    each([](int x, int, int) { return (x & 15) << 4; });
    ExpectV("ShiftNibbleUp", S::ShiftNibbleUp(S::And(A(), S::Splat(15))), want);
    each([&](int x, int y, int k) { return mask_[k] ? y : x; });
    ExpectV("Blend", S::Blend(A(), B(), S::Load(mask_)), want);
    // With k % 16 every lane looks up in the same first 16 bytes of a_, while the plain Shuffle
    // below uses each lane's own 16.
    each([&](int, int y, int k) { return LookUp(a_, k % 16, static_cast<uint8_t>(y)); });
    ExpectV("Table + Shuffle", S::Shuffle(S::Table(a_), B()), want);
    each([&](int, int y, int k) { return LookUp(a_, k, static_cast<uint8_t>(y)); });
    ExpectV("Shuffle", S::Shuffle(A(), B()), want);
    // The shift crosses lanes: byte 16 is a_[15], not another c_[2].
    each([&](int, int, int k) { return k == 0 ? c_[2] : a_[k - 1]; });
    ExpectV("ShiftInByte", S::ShiftInByte(A(), c_[2]), want);
    uint8_t sum = 0;
    // Relies on each going up from k = 0; the sum carries over from lane to lane and wraps at 256.
    each([&](int x, int, int) { return sum = static_cast<uint8_t>(sum + x); });
    ExpectV("PrefixSum", S::PrefixSum(A()), want);
  }

  void Lanes() {
    uint8_t want[N];
    // Within each lane: pieces of 4 or 8 bytes, from a and b in turn.
    const auto unpack = [&](const char* op, V got, int piece, int half) {
      for (int k = 0; k < N; ++k) {
        const int lane = k / 16 * 16, at = k % 16;
        // For UnpackHigh32 and k = 22, lane is 16 and at is 6: which is 6 / 4 % 2 = 1, so b_, and
        // from is 8 + 0 + 2 = 10, giving b_[26].
        const int which = at / piece % 2, from = half * 8 + at / (2 * piece) * piece + at % piece;
        want[k] = (which == 0 ? a_ : b_)[lane + from];
      }
      ExpectV(op, got, want);
    };
    unpack("UnpackLow32", S::UnpackLow32(A(), B()), 4, 0);
    unpack("UnpackHigh32", S::UnpackHigh32(A(), B()), 4, 1);
    unpack("UnpackLow64", S::UnpackLow64(A(), B()), 8, 0);
    unpack("UnpackHigh64", S::UnpackHigh64(A(), B()), 8, 1);
    // Lane by lane: shuffled stores, loads from two places, plain stores.
    [&]<int... kLane>(std::integer_sequence<int, kLane...>) {
      (
          [&] {
            uint8_t got[16], model[16];
            S::template StoreLaneShuffled<kLane>(got, A(), b_);
            for (int i = 0; i < 16; ++i) model[i] = LookUp(a_, 16 * kLane, b_[i]);
            Expect("StoreLaneShuffled", got, model, 16);
          }(),
          ...);
    }
    (std::make_integer_sequence<int, N / 16>());
    // From 16 to 31, so lanes never overlap. With 21, byte 18 comes from a_[23]. Even four lanes
    // 31 apart end at a_[108], within the two blocks that RunAll fills.
    const int apart = 16 + (c_[3] & 15);
    for (int k = 0; k < N; ++k) want[k] = a_[k / 16 * apart + k % 16];
    ExpectV("LoadHalves", S::LoadHalves(a_, apart), want);
    for (int h = 0; h < N / 16; ++h) {
      uint8_t got[16];
      S::StoreHalf(got, A(), h);
      Expect("StoreHalf", got, a_ + 16 * h, 16);
    }
    uint8_t copied[16];
    S::Copy16(copied, b_);
    Expect("Copy16", copied, b_, 16);
  }

  void Masks() {
    using Mask = typename S::Mask;
    static_assert(8 * sizeof(Mask) >= N, "a mask holds a bit a byte");
    Mask bits = 0;
    uint32_t sum = 0;
    for (int k = 0; k < N; ++k) {
      // Widened to Mask before the shift, so that bits past the width of an int are kept when N is
      // 64. Byte 0 gives bit 0.
      bits |= Mask{static_cast<Mask>(a_[k] >> 7)} << k;
      sum += a_[k];
    }
    ExpectU("MaskOf", S::MaskOf(A()), bits);
    ExpectU("SumBytes", S::SumBytes(A()), sum);
    uint8_t want[N];
    for (int k = 0; k < N; ++k) want[k] = (bits >> k) & 1 ? 0xFF : 0;
    ExpectV("ExpandBits", S::ExpandBits(bits), want);
    // Compact stores a whole block; only the kept bytes are the contract.
    uint8_t got[N + 16];
    // The kept bytes are packed to the front of want in their order. With no bit set kept is 0,
    // and Expect then compares nothing and passes.
    int kept = 0;
    for (int k = 0; k < N; ++k) {
      if ((bits >> k) & 1) want[kept++] = a_[k];
    }
    const uint8_t* end = S::Compact(A(), bits, got);
    ExpectU("Compact's end", static_cast<uint64_t>(end - got), static_cast<uint64_t>(kept));
    Expect("Compact", got, want, kept);
  }

  // Little-endian words and lanes.
  static uint32_t Word(const uint8_t* v, int j) { return v[2 * j] | v[2 * j + 1] << 8; }
  static void PutWord(uint8_t* v, int j, uint32_t w) {
    v[2 * j] = static_cast<uint8_t>(w);
    v[2 * j + 1] = static_cast<uint8_t>(w >> 8);
  }

  void Words() {
    uint8_t want[N];
    uint32_t c32;
    memcpy(&c32, c_, 4);
    for (int j = 0; j < N / 4; ++j) memcpy(want + 4 * j, &c32, 4);
    ExpectV("Splat32", S::Splat32(c32), want);
    // Unsigned 32-bit products cannot overflow: 0xFFFF * 0xFFFF is 0xFFFE0001, whose high word is
    // 0xFFFE and whose low word, checked next, is 0x0001.
    for (int j = 0; j < N / 2; ++j) PutWord(want, j, Word(a_, j) * Word(b_, j) >> 16);
    ExpectV("MulHigh16", S::MulHigh16(A(), B()), want);
    for (int j = 0; j < N / 2; ++j) PutWord(want, j, Word(a_, j) * Word(b_, j));
    ExpectV("MulLow16", S::MulLow16(A(), B()), want);
    for (int j = 0; j < N / 2; ++j) {
      // Bytes of a_ count as unsigned, those of b_ as signed. A sum such as 2 * 255 * 127 = 64770
      // is clamped to 32767, not wrapped.
      int32_t w = a_[2 * j] * int8_t(b_[2 * j]) + a_[2 * j + 1] * int8_t(b_[2 * j + 1]);
      w = w > 32767 ? 32767 : w < -32768 ? -32768 : w;
      PutWord(want, j, static_cast<uint32_t>(w));
    }
    ExpectV("MulAddBytes", S::MulAddBytes(A(), B()), want);
    for (int j = 0; j < N / 4; ++j) {
      // Summed in 64 bits: four words of 0x8000 give 2 * 2^30 = 2^31, one more than int32_t holds,
      // and the cast wraps it to 0x80000000.
      const int64_t lane = int64_t{int16_t(Word(a_, 2 * j))} * int16_t(Word(b_, 2 * j)) +
                           int64_t{int16_t(Word(a_, 2 * j + 1))} * int16_t(Word(b_, 2 * j + 1));
      const uint32_t wrapped = static_cast<uint32_t>(lane);
      memcpy(want + 4 * j, &wrapped, 4);
    }
    ExpectV("MulAddWords", S::MulAddWords(A(), B()), want);
  }

  LayerReport& report_;
  Bytes bytes_;
  // Sized for blocks of up to 64 bytes, whatever N is; a wider S would overrun them.
  uint8_t a_[2 * 64], b_[64], c_[64], mask_[64];
};

// A layer file's check: LayerCheckEntry("avx2", CheckLayer<kova::Avx2>).
template <class S>
void CheckLayer(LayerReport& report, uint64_t seed) {
  // The seed fixes every block of the run, so a failure comes back with the same seed; the byte
  // stream runs on from round to round.
  LayerModel<S>(report, seed).RunAll(2000);
}

}  // namespace
}  // namespace kovatest

#endif
