// Bounded exhaustive proof that the chosen vector kernel gives the scalar
// passes' bytes: every string of up to seven symbols over each codec's
// decision alphabet (the byte kinds its walks tell apart), set in plain
// filler so that it straddles a block boundary, at a position and column
// that move from one string to the next, its terminating byte the last
// before a guard page. ctest runs the suite once per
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
#include "guarded_buffer.h"
#include "kernel_choice.h"
#include "support/kernel_passes.h"
#include "support/printable.h"

namespace {

using kova::Kernel;
using kovatest::KernelMethod;

// The filler bytes around each string take no decision.
constexpr char kFiller = 'k';
constexpr int32_t kFillerAfter = 40;

// One method, its decision alphabet and where its strings go.
struct Case {
  const char* method;    // its name in the kernel table
  std::string alphabet;  // nine symbols or fewer
  // Where the string numbered `index` starts.
  int32_t (*start)(uint64_t index);
  // The input's length, given where that string ends.
  int32_t (*size)(uint64_t index, int32_t end);
};

int32_t MaxLength() {
  const char* set = getenv("KOVA_EXHAUSTIVE_LENGTH");
  const int length = set != nullptr ? atoi(set) : 7;
  return length < 1 ? 1 : length > 7 ? 7 : length;
}

// Block boundaries of 16, 32 and 64 bytes sit at 32, 64, 96 and 128; the
// string starts 1 to 7 bytes before one of them.
int32_t NearBoundary(uint64_t index) {
  return static_cast<int32_t>(32 * (1 + index % 4) - 1 - (index / 4) % 7);
}

// The encoder's decisions hang on the column too: starts from 29 to 76 put
// the string everywhere around the line limit and the escape column, and
// every fourth string lies past 576 bytes of an input of 1200, where the
// walk works in chunks (an input of a kilobyte or so it takes whole).
int32_t AcrossColumns(uint64_t index) {
  return static_cast<int32_t>(29 + index % 48 + (index % 4 == 3 ? 576 : 0));
}
int32_t ChunkedEvery4th(uint64_t index, int32_t end) {
  return index % 4 == 3 ? 1200 : end + kFillerAfter;
}

int32_t FillerAfter(uint64_t, int32_t end) { return end + kFillerAfter; }

// Every fourth string in an input of 600 bytes, which a kernel may take by
// another walk than a short one (the avx512 quoted-printable decoder does).
int32_t LongEvery4th(uint64_t index, int32_t end) {
  return index % 4 == 3 ? 600 : end + kFillerAfter;
}

// Runs every string over the alphabet through both passes of the scalar
// kernel and of `kernel`; stops at the first difference, which it reports.
void ExpectSameOnEveryString(const Case& c, const Kernel& kernel) {
  const KernelMethod& method = kovatest::KernelMethodNamed(c.method);
  const Kernel& scalar = kova::ScalarKernel();
  const int32_t maxLength = MaxLength();
  const int32_t symbols = static_cast<int32_t>(c.alphabet.size());
  kovahost::GuardedBuffer memory(2048);
  ASSERT_TRUE(memory.ok());
  std::vector<uint8_t> expected, got;
  uint64_t index = 0;
  for (int32_t length = 0; length <= maxLength; ++length) {
    uint64_t total = 1;
    for (int32_t k = 0; k < length; ++k) total *= static_cast<uint64_t>(symbols);
    std::vector<int32_t> digits(static_cast<size_t>(length), 0);
    for (uint64_t s = 0; s < total; ++s, ++index) {
      const int32_t start = c.start(index);
      const int32_t size = c.size(index, start + length);
      uint8_t* const input = memory.Last(static_cast<size_t>(size) + 1);
      memset(input, kFiller, static_cast<size_t>(size));
      input[size] = 0;
      for (int32_t k = 0; k < length; ++k) {
        input[start + k] = static_cast<uint8_t>(c.alphabet[digits[k]]);
      }
      const int32_t n = method.count(scalar, input, size, 0);
      const int32_t m = method.count(kernel, input, size, 0);
      bool same = n == m && n >= 0;
      if (same) {
        // One byte more than n, the same in both, shows a write past n.
        expected.assign(static_cast<size_t>(n) + 1, 0xA5);
        got.assign(static_cast<size_t>(n) + 1, 0xA5);
        method.write(scalar, input, size, expected.data(), n, 0);
        method.write(kernel, input, size, got.data(), n, 0);
        same = expected == got;
      }
      if (!same) {
        const std::string text(input + start, input + start + length);
        FAIL() << c.method << " on " << kernel.name << ": count " << m << ", scalar " << n
               << ", for \"" << Printable(text) << "\" at " << start << " of " << size;
      }
      // The next string: the digits counted up in base `symbols`.
      for (int32_t k = 0; k < length && ++digits[k] == symbols; ++k) digits[k] = 0;
    }
  }
}

const Case kCases[] = {
    // 0x01: the decoder's blocks tell a blank before a control byte apart.
    {"DecodeQuotedPrintable", std::string("=\r\n \tAx\xC3\x01", 9), NearBoundary, LongEvery4th},
    {"EncodeQuotedPrintable", std::string("a=. \t\r\n\xC3", 8), AcrossColumns, ChunkedEvery4th},
    {"DecodeURLComponent", std::string("%4aFz\xC3 .", 8), NearBoundary, FillerAfter},
    {"EncodeURLComponent", std::string("aZ0-~% \xFF", 8), NearBoundary, FillerAfter},
    {"DecodeBase64", std::string("A/+=\r\n \x80", 8), NearBoundary, FillerAfter},
};

TEST(ExhaustiveKernels, EveryStringOverEachDecisionAlphabet) {
  const kova::Kernel& kernel = ExpectedKernel();
  if (&kernel == &kova::ScalarKernel()) GTEST_SKIP() << "the scalar kernel is the reference itself";
  for (const Case& c : kCases) {
    ExpectSameOnEveryString(c, kernel);
  }
}

}  // namespace
