// Bounded exhaustive proof that the chosen vector kernel gives the scalar
// passes' bytes: every string of up to seven symbols over each codec's
// decision alphabet (the byte kinds its walks tell apart), set in plain
// filler so that it straddles a block boundary, at a position and column
// that move from one string to the next. ctest runs the suite once per
// kernel (KOVA_KERNEL), so together the runs cover every kernel.
//
// KOVA_EXHAUSTIVE_LENGTH shortens the strings where the run is slow (the
// sanitizer trees take 6).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../codecs/base64.h"
#include "kernel_choice.h"
#include "module_test.h"  // Printable

namespace {

using CountFn = int32_t (*)(const uint8_t*, int32_t);
using WriteFn = void (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

struct Direction {
  const char* name;
  std::string alphabet;  // the decision alphabet, nine symbols or fewer
  char filler;           // a byte that takes no decision
  CountFn scalarCount, kernelCount;
  WriteFn scalarWrite, kernelWrite;
  // Where the string starts for the string numbered `index`: within a few
  // bytes before a block boundary, so that it runs across it.
  int32_t (*start)(uint64_t index);
  int32_t after;  // filler bytes after it
};

int32_t MaxLength() {
  const char* set = getenv("KOVA_EXHAUSTIVE_LENGTH");
  const int length = set != nullptr ? atoi(set) : 7;
  return length < 1 ? 1 : length > 7 ? 7 : length;
}

// Block boundaries of 16 and 32 bytes sit at 32 and 64; the string starts 1
// to 7 bytes before one of them.
int32_t NearBoundary(uint64_t index) {
  return static_cast<int32_t>(32 * (1 + index % 2) - 1 - (index / 2) % 7);
}

// The encoder's decisions hang on the column too: starts from 29 to 76 put
// the string everywhere around the line limit and the escape column, and
// every fourth string lies past 576 bytes, where the walk works in chunks.
int32_t AcrossColumns(uint64_t index) {
  return static_cast<int32_t>(29 + index % 48 + (index % 4 == 3 ? 576 : 0));
}

// Runs every string over the alphabet through both passes of the scalar
// code and of the kernel; stops at the first difference, which it reports.
void ExpectSameOnEveryString(const Direction& d) {
  const int32_t maxLength = MaxLength();
  const int32_t symbols = static_cast<int32_t>(d.alphabet.size());
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected, got;
  uint64_t index = 0;
  for (int32_t length = 0; length <= maxLength; ++length) {
    uint64_t total = 1;
    for (int32_t k = 0; k < length; ++k) total *= static_cast<uint64_t>(symbols);
    std::vector<int32_t> digits(static_cast<size_t>(length), 0);
    for (uint64_t s = 0; s < total; ++s, ++index) {
      const int32_t start = d.start(index);
      const int32_t size = start + length + d.after;
      input.assign(static_cast<size_t>(size), static_cast<uint8_t>(d.filler));
      for (int32_t k = 0; k < length; ++k) {
        input[static_cast<size_t>(start + k)] = static_cast<uint8_t>(d.alphabet[digits[k]]);
      }
      const int32_t n = d.scalarCount(input.data(), size);
      const int32_t m = d.kernelCount(input.data(), size);
      bool same = n == m && n >= 0;
      if (same) {
        // One byte more than n, the same in both, shows a write past n.
        expected.assign(static_cast<size_t>(n) + 1, 0xA5);
        got.assign(static_cast<size_t>(n) + 1, 0xA5);
        d.scalarWrite(input.data(), size, expected.data(), n);
        d.kernelWrite(input.data(), size, got.data(), n);
        same = expected == got;
      }
      if (!same) {
        const std::string text(input.begin() + start, input.begin() + start + length);
        FAIL() << d.name << " on " << ExpectedKernel().name << ": count " << m << ", scalar " << n
               << ", for \"" << Printable(text) << "\" at " << start << " of " << size;
      }
      // The next string: the digits counted up in base `symbols`.
      for (int32_t k = 0; k < length && ++digits[k] == symbols; ++k) digits[k] = 0;
    }
  }
}

// Each direction's passes as members of kova::Kernel, its alphabet and
// where its strings go.
struct Case {
  const char* name;
  std::string alphabet;
  CountFn (*count)(const kova::Kernel&);
  WriteFn (*write)(const kova::Kernel&);
  int32_t (*start)(uint64_t index);
};

const Case kCases[] = {
    // 0x01: the decoder's blocks tell a blank before a control byte apart.
    {"quoted-printable decode", std::string("=\r\n \tAx\xC3\x01", 9),
     [](const kova::Kernel& k) { return k.quotedPrintable.decodeCount; },
     [](const kova::Kernel& k) { return k.quotedPrintable.decodeWrite; }, NearBoundary},
    {"quoted-printable encode", std::string("a=. \t\r\n\xC3", 8),
     [](const kova::Kernel& k) { return k.quotedPrintable.encodeCount; },
     [](const kova::Kernel& k) { return k.quotedPrintable.encodeWrite; }, AcrossColumns},
    {"URL decode", std::string("%4aFz\xC3 .", 8),
     [](const kova::Kernel& k) { return k.urlComponent.decodeCount; },
     [](const kova::Kernel& k) { return k.urlComponent.decodeWrite; }, NearBoundary},
    {"URL encode", std::string("aZ0-~% \xFF", 8),
     [](const kova::Kernel& k) { return k.urlComponent.encodeCount; },
     [](const kova::Kernel& k) { return k.urlComponent.encodeWrite; }, NearBoundary},
    {"Base64 decode", std::string("A/+=\r\n \x80", 8),
     [](const kova::Kernel& k) { return k.base64.decodeCount; },
     [](const kova::Kernel& k) { return k.base64.decodeWrite; }, NearBoundary},
};

TEST(ExhaustiveKernels, EveryStringOverEachDecisionAlphabet) {
  const kova::Kernel& kernel = ExpectedKernel();
  if (&kernel == &kova::ScalarKernel()) GTEST_SKIP() << "the scalar kernel is the reference itself";
  kova::BuildBase64DecodeTable();
  const kova::Kernel& scalar = kova::ScalarKernel();
  for (const Case& c : kCases) {
    ExpectSameOnEveryString({c.name, c.alphabet, 'k', c.count(scalar), c.count(kernel),
                             c.write(scalar), c.write(kernel), c.start, 40});
  }
}

}  // namespace
