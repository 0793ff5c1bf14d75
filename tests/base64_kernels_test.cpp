// Every Base64 kernel the processor runs, called directly, against the scalar
// passes: the same counts and the same bytes for every input, with inputs and
// results ending at a guard page so that a read past the input's terminating
// byte, or a write past the result's, faults.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "../codecs/base64.h"
#include "../codecs/kernels/kernels.h"
#include "guarded_buffer.h"
#include "kernel_choice.h"
#include "support/kernel_passes.h"
#include "support/printable.h"

namespace {

using kova::Kernel;

using kovahost::GuardedBuffer;

// The Base64 entries of the table every kernel test and fuzzer walks.
const kovatest::KernelMethod& kEncode = kovatest::KernelMethodNamed("EncodeBase64");
const kovatest::KernelMethod& kDecode = kovatest::KernelMethodNamed("DecodeBase64");

constexpr size_t kCapacity = 1 << 16;

// The input's bytes, then its terminating zero byte as the last byte before
// the guard page.
const uint8_t* PlaceInput(GuardedBuffer& memory, const std::string& bytes) {
  uint8_t* p = memory.Last(bytes.size() + 1);
  if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
  p[bytes.size()] = 0;
  return p;
}

// n bytes and the terminating byte before the guard page, poisoned so that
// an unwritten byte shows.
uint8_t* PlaceResult(GuardedBuffer& memory, int32_t n) {
  uint8_t* q = memory.Last(static_cast<size_t>(n) + 1);
  memset(q, 0xA5, static_cast<size_t>(n) + 1);
  return q;
}

class Base64Kernels : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(input_.ok() && result_.ok() && reference_.ok());
    kernels_ = RunnableVectorKernels();
    if (kernels_.empty()) GTEST_SKIP() << "no kernel runs on this processor";
  }

  // Encodes with the scalar pass and each kernel; all must agree.
  void ExpectSameEncoding(const std::string& bytes, int32_t lineWrap) {
    const int32_t length = static_cast<int32_t>(bytes.size());
    const int32_t n = kova::Base64EncodeCount(length, lineWrap);
    ASSERT_GE(n, 0);
    const uint8_t* p = PlaceInput(input_, bytes);
    uint8_t* expected = PlaceResult(reference_, n);
    kova::Base64EncodeWriteScalar(p, length, expected, n, lineWrap);
    for (const Kernel* kernel : kernels_) {
      uint8_t* q = PlaceResult(result_, n);
      kEncode.write(*kernel, p, length, q, n, lineWrap);
      ASSERT_EQ(memcmp(q, expected, static_cast<size_t>(n) + (n > 0)), 0)
          << kernel->name << ": " << length << " bytes, lineWrap " << lineWrap << "\n got "
          << std::string(reinterpret_cast<char*>(q), static_cast<size_t>(n)) << "\nwant "
          << std::string(reinterpret_cast<char*>(expected), static_cast<size_t>(n));
    }
  }

  // Counts and decodes with the scalar passes and each kernel, also into
  // results shorter or longer than counted (the scalar pass then stops
  // early, or fills up with zero bits).
  void ExpectSameDecoding(const std::string& text) {
    const int32_t length = static_cast<int32_t>(text.size());
    const uint8_t* p = PlaceInput(input_, text);
    const int32_t counted = kova::Base64DecodeCountScalar(p, length, 0);
    ASSERT_GE(counted, 0);
    bool countsAgree = true;
    for (const Kernel* kernel : kernels_) {
      const int32_t count = kDecode.count(*kernel, p, length, 0);
      EXPECT_EQ(count, counted) << kernel->name << ": " << Printable(text, 100);
      countsAgree = countsAgree && count == counted;
    }
    ASSERT_TRUE(countsAgree);
    for (const int32_t n : {counted, counted - 1, counted / 2, counted + 3}) {
      if (n < 0) continue;
      uint8_t* expected = PlaceResult(reference_, n);
      kova::Base64DecodeWriteScalar(p, length, expected, n, 0);
      for (const Kernel* kernel : kernels_) {
        uint8_t* q = PlaceResult(result_, n);
        kDecode.write(*kernel, p, length, q, n, 0);
        ASSERT_EQ(memcmp(q, expected, static_cast<size_t>(n) + (n > 0)), 0)
            << kernel->name << ": n " << n << " of " << counted << " from " << Printable(text, 100);
      }
    }
  }

  std::mt19937 random_{20240611};
  std::vector<const Kernel*> kernels_;
  GuardedBuffer input_{kCapacity};

 private:
  GuardedBuffer result_{2 * kCapacity};
  GuardedBuffer reference_{2 * kCapacity};
};

std::string RandomBytes(std::mt19937& random, size_t length) {
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Lengths around every block and line size the kernels use, and a few long
// inputs of many lines.
std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (size_t length : {511, 749, 750, 751, 1500, 1501, 2250, 4103, 12345}) {
    lengths.push_back(length);
  }
  return lengths;
}

TEST_F(Base64Kernels, EncodeAsScalarForEveryLengthAndWidth) {
  const int32_t widths[] = {76, 0,  1,  3,  4,  5,   7,    8,    12,        16, 20,  28,
                            32, 36, 60, 64, 77, 100, 1000, 1003, INT32_MAX, -1, -76, INT32_MIN};
  for (size_t length : Lengths()) {
    const std::string bytes = RandomBytes(random_, length);
    for (int32_t lineWrap : widths) {
      ExpectSameEncoding(bytes, lineWrap);
      if (HasFatalFailure()) return;
    }
  }
}

// The result at every offset from a 32-byte boundary, which moves the
// blocks' stores against cache lines and decides where the kernels start
// their aligned runs, for lengths around whole pairs of 76-character lines;
// the bytes after the terminating one must stay as they were.
TEST_F(Base64Kernels, EncodeAsScalarAtEveryResultOffset) {
  constexpr size_t kSlack = 64;
  std::vector<uint8_t> buffer(2 * kCapacity + 2 * kSlack);
  uint8_t* const aligned = buffer.data() + (32 - reinterpret_cast<uintptr_t>(buffer.data()) % 32);
  for (size_t length : {121, 234, 235, 240, 241, 242, 1140, 1147, 1148, 1149, 4104}) {
    const std::string bytes = RandomBytes(random_, length);
    const int32_t size = static_cast<int32_t>(length);
    for (const int32_t lineWrap : {76, 0, 64}) {
      const int32_t n = kova::Base64EncodeCount(size, lineWrap);
      const uint8_t* p = PlaceInput(input_, bytes);
      std::vector<uint8_t> expected(static_cast<size_t>(n) + 1);
      kova::Base64EncodeWriteScalar(p, size, expected.data(), n, lineWrap);
      for (size_t offset = 0; offset < 32; ++offset) {
        uint8_t* q = aligned + offset;
        for (const Kernel* kernel : kernels_) {
          memset(aligned, 0xA5, static_cast<size_t>(n) + kSlack);
          kEncode.write(*kernel, p, size, q, n, lineWrap);
          ASSERT_EQ(memcmp(q, expected.data(), static_cast<size_t>(n) + 1), 0)
              << kernel->name << ": " << length << " bytes, lineWrap " << lineWrap << ", offset "
              << offset;
          for (size_t i = static_cast<size_t>(n) + 1; i + offset < static_cast<size_t>(n) + kSlack;
               ++i) {
            ASSERT_EQ(q[i], 0xA5) << kernel->name << ": wrote " << i << " past the result of "
                                  << length << " bytes, lineWrap " << lineWrap;
          }
        }
      }
    }
  }
}

// Base64 text as a decoder meets it: encoded random bytes, broken into lines
// or not (lines of 1100 are past the longest the line loop takes), with
// foreign bytes sprinkled in at a given rate, "=" put at random places, or
// nothing but random bytes.
TEST_F(Base64Kernels, DecodeAsScalarForTextsOfEveryKind) {
  const std::string foreign = std::string("\r\n \t=-_.!\x7F\x80\xFF", 13) + std::string(1, '\0');
  struct Kind {
    int32_t lineWrap;
    int foreignPerMille;  // chance of a foreign byte after each character
    int padPerMille;      // chance of a "=" after each character
    bool rawBytes;        // random bytes, not text
  };
  const Kind kinds[] = {
      {76, 0, 0, false},   {0, 0, 0, false},  {64, 0, 0, false},  {4, 0, 0, false},
      {1000, 0, 0, false}, {0, 10, 0, false}, {76, 50, 0, false}, {0, 300, 0, false},
      {0, 900, 0, false},  {76, 0, 5, false}, {0, 20, 20, false}, {0, 0, 0, true},
      {1100, 0, 0, false},
  };
  for (const Kind& kind : kinds) {
    for (size_t length : Lengths()) {
      std::string text;
      if (kind.rawBytes) {
        text = RandomBytes(random_, length);
      } else {
        const std::string bytes = RandomBytes(random_, length * 3 / 4);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
        const int32_t size = static_cast<int32_t>(bytes.size());
        std::string encoded(static_cast<size_t>(kova::Base64EncodeCount(size, kind.lineWrap)) + 1,
                            '\0');
        kova::Base64EncodeWriteScalar(p, size, reinterpret_cast<uint8_t*>(encoded.data()),
                                      static_cast<int32_t>(encoded.size() - 1), kind.lineWrap);
        encoded.pop_back();
        for (char c : encoded) {
          text += c;
          if (static_cast<int>(random_() % 1000) < kind.foreignPerMille) {
            text += foreign[random_() % foreign.size()];
          }
          if (static_cast<int>(random_() % 1000) < kind.padPerMille) text += '=';
        }
      }
      ExpectSameDecoding(text);
      if (HasFatalFailure()) return;
    }
  }
}

// Characters few and far between: blocks with no whole group, or none at
// all, and runs of foreign bytes that end just at or past a block.
TEST_F(Base64Kernels, DecodeAsScalarForSparseTexts) {
  for (int gap : {1, 3, 7, 8, 9, 15, 16, 17, 29, 31, 32, 33, 64}) {
    for (size_t characters : {1, 2, 3, 4, 5, 7, 8, 9, 13, 40, 41, 42, 43}) {
      std::string text;
      for (size_t i = 0; i < characters; ++i) {
        text += kova::Base64Alphabet[random_() % 64];
        text += std::string(static_cast<size_t>(gap), i % 2 ? ' ' : '\n');
      }
      ExpectSameDecoding(text);
      ExpectSameDecoding(text.substr(1) + "QUJD");
      if (HasFatalFailure()) return;
    }
  }
}

// Inputs that hold one byte class in one lane of the vectors for thousands
// of blocks, where a per-lane tally must be summed before it wraps: a unit
// repeated over 16 KiB and more (those whose length divides a block's keep
// every class in its lane), and a run of 8 KiB and more of one class before
// ordinary text. Each is decoded and encoded as it is.
TEST_F(Base64Kernels, AsScalarForPeriodicTextsAndLongRuns) {
  const std::string line = std::string(62, 'Q') + "\r\n";  // 64 bytes, CR LF in lanes 14, 15
  const std::string units[] = {
      " ",
      "\n",
      "\xFF",
      "QUJD",
      "QUJDRA\r\n",
      "Q\tUJD=",
      "TWFu TWFu\r\n",
      "QUJDRA\x80.QUJDRA\r\n",
      "abcdefghijklmnopqrstuvwxyz012345+/ \r\n",
      line,
      // A byte from 0x80 whose low bits are "=", and a foreign byte in its
      // lane of the next block, which a count that gathers blocks may take
      // for a "=" between them.
      "\xBD" + std::string(63, 'Q') + " ",
  };
  const std::string bytes = RandomBytes(random_, 3000);
  std::string text(static_cast<size_t>(kova::Base64EncodeCount(3000, 76)) + 1, '\0');
  kova::Base64EncodeWriteScalar(reinterpret_cast<const uint8_t*>(bytes.data()), 3000,
                                reinterpret_cast<uint8_t*>(text.data()),
                                static_cast<int32_t>(text.size() - 1), 76);
  text.pop_back();
  std::vector<std::string> inputs;
  for (const std::string& unit : units) {
    std::string periodic;
    while (periodic.size() < 16 * 1024 + 5) periodic += unit;
    inputs.push_back(periodic);
  }
  const std::string_view runs[] = {" ", "\t", "\r\n", "\x80", "-", "=", std::string_view("\0", 1)};
  for (const std::string_view run : runs) {
    std::string input;
    while (input.size() < 8 * 1024 + 3) input += run;
    inputs.push_back(input + "QUJD");
    inputs.push_back(input + text);
  }
  for (const std::string& input : inputs) {
    SCOPED_TRACE(Printable(input, 40));
    ExpectSameDecoding(input);
    ExpectSameEncoding(input, 76);
    if (HasFatalFailure()) return;
  }
}

// Lines of one width and CR LF, as encoders write them, taken by the
// kernels' line loops, with one defect at every place of a line that the
// loops must hand back: a foreign byte, a "=", a character missing or one
// too many, a break of LF or CR alone; and the text ending at every offset.
// Widths whose last block is short, long or absent, and the most common one.
TEST_F(Base64Kernels, DecodeAsScalarForLinesWithOneDefect) {
  struct Defect {
    const char* name;
    std::string (*apply)(const std::string& text, size_t at);
  };
  const Defect defects[] = {
      {"foreign byte",
       [](const std::string& t, size_t at) { return t.substr(0, at) + "." + t.substr(at); }},
      {"pad", [](const std::string& t, size_t at) { return t.substr(0, at) + "=" + t.substr(at); }},
      {"foreign in place",
       [](const std::string& t, size_t at) {
         std::string u = t;
         u[at] = '-';
         return u;
       }},
      {"missing byte",
       [](const std::string& t, size_t at) { return t.substr(0, at) + t.substr(at + 1); }},
      {"extra character",
       [](const std::string& t, size_t at) { return t.substr(0, at) + "Q" + t.substr(at); }},
      {"LF only",
       [](const std::string& t, size_t at) {
         std::string u = t;
         u[at] = '\n';
         return u;
       }},
      {"CR only",
       [](const std::string& t, size_t at) {
         std::string u = t;
         u[at] = '\r';
         return u;
       }},
  };
  for (const int32_t width : {76, 32, 36, 44, 60, 64, 100}) {
    const std::string bytes = RandomBytes(random_, static_cast<size_t>(width / 4 * 3) * 9 + 5);
    const int32_t size = static_cast<int32_t>(bytes.size());
    std::string text(static_cast<size_t>(kova::Base64EncodeCount(size, width)) + 1, '\0');
    kova::Base64EncodeWriteScalar(reinterpret_cast<const uint8_t*>(bytes.data()), size,
                                  reinterpret_cast<uint8_t*>(text.data()),
                                  static_cast<int32_t>(text.size() - 1), width);
    text.pop_back();
    // The third and fourth lines: the loops start after two lines of one
    // width, and may take two lines at a time.
    const size_t line = static_cast<size_t>(width) + 2;
    for (size_t at = 2 * line; at < 4 * line; ++at) {
      for (const Defect& defect : defects) {
        SCOPED_TRACE(std::string(defect.name) + " at " + std::to_string(at) + ", width " +
                     std::to_string(width));
        ExpectSameDecoding(defect.apply(text, at));
        if (HasFatalFailure()) return;
      }
    }
    for (size_t cut = 2 * line; cut <= text.size(); ++cut) {
      ExpectSameDecoding(text.substr(0, cut));
      if (HasFatalFailure()) return;
    }
  }
}

// The frame runs the kernel chosen for the process: the one
// KOVA_KERNEL names where this processor runs it, else the widest it runs.
TEST_F(Base64Kernels, PublicPassesUseTheChosenKernel) {
  EXPECT_EQ(&kova::ChosenKernel(), &ExpectedKernel());
}

}  // namespace
