// Every quoted-printable and URL-component kernel that this processor runs,
// called directly, against the scalar passes: the same count and the same
// bytes for every input, every byte of the n written and none past them,
// and no read past the input's terminating byte (the last byte before a
// guard page).
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "../codecs/kernels/kernels.h"
#include "guarded_buffer.h"
#include "kernel_choice.h"
#include "support/kernel_passes.h"
#include "support/printable.h"

namespace {

using kova::Kernel;
using kovatest::KernelMethod;

// The pass's result, written twice over differently filled buffers with room
// after the n bytes: a byte left unwritten or one written past n shows.
std::string RunPass(const KernelMethod& method, const Kernel& kernel, const uint8_t* p,
                    int32_t length, bool* wellBehaved) {
  const int32_t n = method.count(kernel, p, length, 0);
  *wellBehaved = n >= 0;
  if (n <= 0) return std::string();
  constexpr size_t kSlack = 64;
  std::string results[2];
  const uint8_t fills[2] = {0x5A, 0xA5};
  for (int k = 0; k < 2; ++k) {
    std::vector<uint8_t> out(static_cast<size_t>(n) + kSlack, fills[k]);
    method.write(kernel, p, length, out.data(), n, 0);
    for (size_t j = static_cast<size_t>(n); j < out.size(); ++j) {
      if (out[j] != fills[k]) *wellBehaved = false;
    }
    results[k].assign(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
  }
  if (results[0] != results[1]) *wellBehaved = false;
  return results[0];
}

// Runs one codec's encoder and decoder (`encode`, `decode`: its two methods'
// entries in the kernel table) of every vector kernel on input, placed with
// its terminating byte right before a guard page, and compares with the
// scalar kernel. Returns the scalar encoder's output, for the decoders to
// take.
std::string ExpectSameAsScalar(const KernelMethod& encode, const KernelMethod& decode,
                               std::string_view input) {
  const Kernel& scalar = kova::ScalarKernel();
  const KernelMethod* const methods[2] = {&encode, &decode};
  kovahost::GuardedBuffer guarded(input.size() + 1);
  uint8_t* const p = guarded.Last(input.size() + 1);
  if (!input.empty()) memcpy(p, input.data(), input.size());
  p[input.size()] = 0;
  const auto length = static_cast<int32_t>(input.size());
  std::string encoded;
  for (const KernelMethod* method : methods) {
    bool wellBehaved = false;
    const std::string expected = RunPass(*method, scalar, p, length, &wellBehaved);
    if (method == &encode) encoded = expected;
    for (const Kernel* kernel : RunnableVectorKernels()) {
      const int32_t count = method->count(*kernel, p, length, 0);
      EXPECT_EQ(count, method->count(scalar, p, length, 0))
          << kernel->name << " " << method->name << " count of " << Printable(input, 100);
      // A writer given a wrong count would write more than the buffer holds.
      if (count != method->count(scalar, p, length, 0)) continue;
      const std::string got = RunPass(*method, *kernel, p, length, &wellBehaved);
      EXPECT_TRUE(wellBehaved) << kernel->name << " " << method->name
                               << " wrote outside its bytes for " << Printable(input, 100);
      EXPECT_EQ(got, expected) << kernel->name << " " << method->name << " of "
                               << Printable(input, 100);
      if (got != expected) return encoded;  // one report per input is enough
    }
  }
  return encoded;
}

// Random bytes drawn from an alphabet; an empty one stands for all 256.
std::string Draw(std::mt19937& rng, std::string_view alphabet, size_t length) {
  std::string out(length, '\0');
  for (char& c : out) {
    const uint32_t r = rng();
    c = alphabet.empty() ? static_cast<char>(r) : alphabet[r % alphabet.size()];
  }
  return out;
}

// Words, commas and periods in CR LF lines of 40 to 90 characters, some with
// spaces before the line break.
std::string EnglishLike(std::mt19937& rng, size_t length) {
  static const char* const kWords[] = {"the",  "of",      "and",     "letter", "a",
                                       "to",   "morning", "between", "is",     "quickly",
                                       "that", "people",  "nothing", "with",   "remember"};
  std::string out;
  size_t lineStart = 0;
  size_t lineLength = 40 + rng() % 51;
  while (out.size() < length) {
    out += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    const uint32_t r = rng() % 20;
    if (r == 0) out += '.';
    if (r == 1) out += ',';
    if (out.size() - lineStart >= lineLength) {
      if (rng() % 4 == 0) out += rng() % 2 ? " " : "\t";
      out += "\r\n";
      lineStart = out.size();
      lineLength = 40 + rng() % 51;
    } else {
      out += ' ';
    }
  }
  out.resize(length);
  return out;
}

// The mixes of bytes that reach every branch of the walks: all byte values,
// the bytes each codec treats apart, hexadecimal digits after "=" and "%",
// and long literal stretches with a rare byte of another kind.
const std::string_view kMixes[] = {
    "",
    "ab .=\t\r\n",
    "aZ09-._%~ +",
    "=%.\r\n \t0F9af",
    "%=0123456789ABCDEFabcdefGg\r\n",
    "  \t\ta\r\n=",
    "abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz.= \r\n\xE9%",
};

// Inputs for both codecs: every length 0 to 300 of each mix, text, random
// bytes over many blocks, and stretches of literals cut at every column.
std::vector<std::string> Inputs() {
  std::vector<std::string> inputs;
  std::mt19937 rng(20240601);
  for (std::string_view mix : kMixes) {
    for (size_t length = 0; length <= 300; ++length) inputs.push_back(Draw(rng, mix, length));
    // Long enough for the kernels' chunked walks.
    for (int k = 0; k < 12; ++k) inputs.push_back(Draw(rng, mix, 500 + rng() % 1500));
  }
  for (int k = 0; k < 4; ++k) inputs.push_back(EnglishLike(rng, 3000 + rng() % 2000));
  inputs.push_back(Draw(rng, "", 20000));
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  inputs.push_back(all + all + all);
  // A literal stretch from every column, then a byte the encoder escapes or
  // a space or tab before the line's end, crossing the line limit.
  const std::string_view ends[] = {"\xFF", ".", " \r\n", "\t\n", "  x", " ", "\r\n", "=\r"};
  for (int before = 0; before <= 160; ++before) {
    for (std::string_view end : ends) {
      const std::string stretch = std::string(static_cast<size_t>(before), 'a') + std::string(end) +
                                  std::string(static_cast<size_t>(rng() % 100), 'b');
      inputs.push_back(stretch);
      inputs.push_back(EnglishLike(rng, 600 + rng() % 64) + stretch + EnglishLike(rng, 600));
    }
  }
  // Long enough for the encoder's chunked walk: from every starting column,
  // pieces of one kind after gaps of every length, so that each lands at
  // every offset of a block and a window, before and across columns 67, 68,
  // 74, 75 and 76, and where a chunk ends.
  const std::string_view pieces[] = {".", "\xC3\xA9", " \r\n", "\t\r\n", "\r\n", "=.", "\r"};
  for (int lead = 0; lead < 80; ++lead) {
    for (std::string_view piece : pieces) {
      std::string s(static_cast<size_t>(lead), 'a');
      for (int gap = 0; gap <= 70; ++gap) s += std::string(static_cast<size_t>(gap), 'x') += piece;
      inputs.push_back(s);
    }
  }
  // Escapes whose digits cross the end of the URL decoder's first tally of
  // blocks (255 blocks of 16 or of 32 bytes), then a "%" among the digits of
  // another in a later tally.
  for (size_t tally : {size_t{255 * 16}, size_t{255 * 32}}) {
    for (size_t before = 1; before <= 3; ++before) {
      inputs.push_back(std::string(tally - before, 'a') + "%41" + std::string(6000, 'b') + "%%41" +
                       std::string(50, 'c'));
    }
  }
  // One byte class in one lane of the vectors for thousands of blocks, where
  // a per-lane tally must be summed before it wraps: a unit repeated over
  // 16 KiB and more (a unit whose length divides a block's keeps each class
  // in its lane), and 8 KiB and more of one class before ordinary text.
  const std::string line = std::string(61, 'a') + ".\r\n";  // 64 bytes
  const std::string_view units[] = {
      " ",
      "\xFF",
      "%",
      "=",
      "a",
      "a ",
      "%41a",
      "=41\t",
      "=\r\n",
      "ab%2Fcdef",
      "\xC3\xA9t\xC3\xA9 ",
      "%41abcdefghij.-_",
      "x=3D=\r\nline  \r\n",
      "caf%C3%A9+100%25&q=a.b_c~d",
      line,
  };
  for (std::string_view unit : units) {
    std::string periodic;
    while (periodic.size() < 16 * 1024 + 5) periodic += unit;
    inputs.push_back(periodic);
  }
  const std::string_view runs[] = {" ", "\t", " \t", "\xFF", "=", "%", "\r\n", "."};
  for (std::string_view run : runs) {
    std::string input;
    while (input.size() < 8 * 1024 + 3) input += run;
    inputs.push_back(input + EnglishLike(rng, 300));
    inputs.push_back(input + "%41=41\r\n" + EnglishLike(rng, 3000));
  }
  // Input that is mostly escapes from its start, as the avx512 kernel's own
  // encoder takes it (from 256 bytes on): after runs of escaped bytes of
  // every length, a pair, blanks before line ends, a lone CR, and literal
  // stretches that cross the line limit, so that each lands at every
  // offset of that walk's 63-byte blocks (a pair across two of them
  // included) and at every column.
  const std::string_view densePieces[] = {"\r\n",       " \r\n", "\t\n",    "\r",
                                          "aaaaaaaaaa", "a b",   "\r\n\r\n"};
  for (std::string_view piece : densePieces) {
    for (int lead = 0; lead < 64; lead += 3) {
      std::string s = Draw(rng, "", 140) + std::string(static_cast<size_t>(lead), '\xFF');
      for (int gap = 0; gap <= 70; ++gap) {
        s += std::string(static_cast<size_t>(gap), '=') += piece;
      }
      inputs.push_back(s);
    }
  }
  // Lines of every width from 60 to 82 columns with 3 to 6 escapes placed
  // at random, so that the result is more than a sixteenth longer than the
  // input, as the avx512 kernel's writer takes it from 256 bytes on: its
  // last escape and its pair at every column around 68 and 75, over more
  // than one of that walk's chunks (1008 bytes), lines crossing from one
  // to the next.
  for (int escapes = 3; escapes <= 6; ++escapes) {
    for (std::string_view escape : {".", "=", "\xC3\xA9", " \r"}) {
      std::string s;
      for (int width = 60; s.size() < 3500; width = width == 82 ? 60 : width + 1) {
        const int count = static_cast<int>(escapes / escape.size());
        std::string row(static_cast<size_t>(width - 3 * escapes), 'a');
        for (int e = 0; e < count; ++e) row.insert(rng() % (row.size() + 1), escape);
        s += row + (width % 7 == 0 ? " \r\n" : "\r\n");
      }
      inputs.push_back(s);
    }
  }
  // Lines with nothing to escape (no ".", no blank at a line's end), whose
  // text is the input, and the same with one escape at the end.
  for (size_t length : {size_t{300}, size_t{2000}, size_t{9000}}) {
    std::string plain;
    while (plain.size() < length) plain += "the letter of people between morning and nothing\r\n";
    inputs.push_back(plain);
    inputs.push_back(plain + "\xE9");
  }
  for (int before = 0; before <= 80; ++before) {
    inputs.push_back(Draw(rng, "", 200) + std::string(static_cast<size_t>(before), 'a') + "\r\n" +
                     Draw(rng, "", 100 + rng() % 64));
  }
  // The quoted-printable decoder's shapes at every offset around a block's
  // end (an escape or a soft break across it, bad escapes, blanks held
  // before a line end), in the first blocks, after more than 85 blocks of
  // text (where the count folds its byte sums) and at the end of the data;
  // and runs of blanks that cross from blocks counted by the "=" alone into
  // one the walk takes, ended by a line end, by a letter or by the data.
  const std::string_view shapes[] = {"=41",    "=\r\n",  "=\r",    "=\n",    "==41",
                                     "=4=41",  "=G",     "= \r\n", "  \r\n", " \t=\r\n",
                                     "=\n=41", "=\r=41", "=4\r\n", "a \t \r"};
  const std::string longText = std::string(90 * 64, 'c');
  for (std::string_view shape : shapes) {
    for (size_t at = 56; at <= 72; ++at) {
      const std::string before(at, 'a');
      inputs.push_back(before + std::string(shape) + std::string(70, 'b'));
      inputs.push_back(longText + before + std::string(shape) + std::string(70, 'b'));
      inputs.push_back(before + std::string(shape));
      inputs.push_back(longText + before + std::string(shape));
    }
  }
  // An "=" in the same byte of every block, dropping three (its byte sum
  // at most 255 before it is folded), or two with blanks ending each block.
  for (std::string_view unit : {"=\r\nb", "=41a", "=41 "}) {
    std::string periodic;
    while (periodic.size() < 300 * 64 + 3) periodic += unit;
    inputs.push_back(periodic);
  }
  for (size_t run = 1; run <= 70; run += 3) {
    for (std::string_view after : {"\r\n=41x", "x", "\t\n", ""}) {
      for (size_t at : {size_t{250}, size_t{256 - run / 2}, size_t{200}}) {
        inputs.push_back(std::string(at, 'a') + std::string(run, ' ') + std::string(after) +
                         std::string(run % 5 == 0 ? 100 : 3, 'z'));
        inputs.push_back(std::string(at, 'a') + std::string(run, '\t') + std::string(after));
      }
    }
  }
  // The end of the input at every offset of the last chunk and block, after
  // text and after bytes that mostly escape.
  const std::string text = EnglishLike(rng, 700);
  const std::string bytes = Draw(rng, "", 700);
  for (size_t cut = 560; cut <= 660; ++cut) {
    inputs.push_back(text.substr(0, cut));
    inputs.push_back(bytes.substr(0, cut));
  }
  return inputs;
}

// Each input, what the encoder makes of it, and that cut anywhere.
void ExpectCodecSameAsScalar(const KernelMethod& encode, const KernelMethod& decode) {
  for (const std::string& input : Inputs()) {
    const std::string encoded = ExpectSameAsScalar(encode, decode, input);
    ExpectSameAsScalar(encode, decode, encoded);
    if (encoded.size() > 2) {
      ExpectSameAsScalar(
          encode, decode,
          std::string_view(encoded).substr(0, encoded.size() - 1 - input.size() % 2));
    }
  }
}

TEST(QpUrlKernelsTest, QuotedPrintableKernelsMatchScalar) {
  ExpectCodecSameAsScalar(kovatest::KernelMethodNamed("EncodeQuotedPrintable"),
                          kovatest::KernelMethodNamed("DecodeQuotedPrintable"));
}

TEST(QpUrlKernelsTest, UrlComponentKernelsMatchScalar) {
  ExpectCodecSameAsScalar(kovatest::KernelMethodNamed("EncodeURLComponent"),
                          kovatest::KernelMethodNamed("DecodeURLComponent"));
}

// The processor check covers the environment's choice: KOVA_KERNEL picks a
// kernel only where it runs, and anything else leaves the automatic choice.
TEST(QpUrlKernelsTest, ChoosesTheNamedOrTheWidestRunnableKernel) {
  EXPECT_EQ(&kova::ChosenKernel(), &ExpectedKernel());
  EXPECT_EQ(kova::KernelNamed("no-such-kernel"), nullptr);
  EXPECT_EQ(kova::KernelNamed(nullptr), nullptr);
  EXPECT_EQ(kova::KernelNamed("scalar"), &kova::ScalarKernel());
  EXPECT_TRUE(kova::KernelRuns(kova::ScalarKernel()));
}

// The per-kernel runs of the suite come from the build's reading of the
// kernel list: it must be the list itself, in order, the scalar kernel
// last, and every record must have both passes of every method.
TEST(KernelChoice, TheBuildReadsTheKernelList) {
  std::string names;
  for (int k = 0; k < kova::kKernelCount; ++k) {
    names += (k == 0 ? "" : ",") + std::string(kova::kKernels[k]->name);
    for (const kova::Passes& passes : kova::kKernels[k]->methods) {
      EXPECT_NE(passes.count, nullptr) << kova::kKernels[k]->name;
      EXPECT_NE(passes.write, nullptr) << kova::kKernels[k]->name;
    }
  }
  EXPECT_EQ(names, KOVA_KERNEL_NAMES);
  EXPECT_EQ(kova::kKernels[kova::kKernelCount - 1], &kova::ScalarKernel());
}

}  // namespace
