#include <random>
#include <vector>

#include "module_test.h"
#include "support/output_checks.h"
#include "support/rules_model.h"

namespace {

using kovahost::Argument;

struct Case {
  std::string input;
  std::string expected;
};

const std::string kSoft = "=\r\n";

class QuotedPrintableTest : public ModuleTest {
 protected:
  void ExpectEncodes(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const auto result = Call("EncodeQuotedPrintable", c.input);
      ASSERT_TRUE(result) << Printable(c.input);
      EXPECT_EQ(*result, c.expected) << Printable(c.input);
      EXPECT_EQ(Call("DecodeQuotedPrintable", c.expected), c.input) << Printable(c.expected);
    }
  }
};

TEST_F(QuotedPrintableTest, EncodesBytesByKind) {
  ExpectEncodes({
      {"", ""},
      {"Hello, world", "Hello, world"},
      {"a.b", "a=2Eb"},
      {".", "=2E"},
      {"=", "=3D"},
      {"Caf\xC3\xA9 = 1.5\r\n", "Caf=C3=A9 =3D 1=2E5\r\n"},
      {std::string("\0", 1), "=00"},
      {"\x7F", "=7F"},
      {"\xE9", "=E9"},
      {"!~", "!~"},
      {"\r", "=0D"},
      {"\n", "=0A"},
      {" ", "=20"},
      {"\t", "=09"},
      {"a b", "a b"},
      {"a ", "a=20"},
      {"a\t", "a=09"},
      {"\t\t", "\t=09"},
      // A space or tab is escaped before any CR or LF, paired or not.
      {"a \r\n", "a=20\r\n"},
      {"a \n", "a=20=0A"},
      {"a \rb", "a=20=0Db"},
      // Only CR LF in that order is a line break.
      {"\r\n\r\n", "\r\n\r\n"},
      {"\n\r", "=0A=0D"},
      {"\r\r\n", "=0D\r\n"},
      {"a\rb", "a=0Db"},
      {"a\nb", "a=0Ab"},
  });
}

// Literals run to column 75, the soft break's "=" being the 76th character;
// an escape is never begun at column 68 or later.
TEST_F(QuotedPrintableTest, KeepsLinesTo76Characters) {
  const std::string a66 = Repeat("a", 66), a67 = Repeat("a", 67), a68 = Repeat("a", 68);
  const std::string a74 = Repeat("a", 74), a75 = Repeat("a", 75);
  ExpectEncodes({
      {a74 + "b", a74 + "b"},
      {a75, a75},
      {Repeat("a", 76), a75 + kSoft + "a"},
      {Repeat("a", 150), a75 + kSoft + a75},
      {Repeat("a", 151), a75 + kSoft + a75 + kSoft + "a"},
      {"\r\n" + Repeat("a", 76), "\r\n" + a75 + kSoft + "a"},
      {a67 + "\xFF", a67 + "=FF"},
      {a68 + "\xFF", a68 + kSoft + "=FF"},
      {a74 + "\xFF", a74 + kSoft + "=FF"},
      {a75 + "\xFF", a75 + kSoft + "=FF"},
      {Repeat("a", 76) + "\xFF", a75 + kSoft + "a=FF"},
      {a67 + "\xFF" + Repeat("a", 5), a67 + "=FF" + Repeat("a", 5)},
      {a67 + "\xFF" + Repeat("a", 6), a67 + "=FF" + Repeat("a", 5) + kSoft + "a"},
      {Repeat("\xFF", 24), Repeat("=FF", 23) + kSoft + "=FF"},
      {a66 + "\xFF\xFF", a66 + "=FF" + kSoft + "=FF"},
      // A full line is broken even right before a hard line break.
      {a75 + "\r\n", a75 + kSoft + "\r\n"},
      {a74 + " \r\n", a74 + kSoft + "=20\r\n"},
      {a74 + " x", a74 + " " + kSoft + "x"},
      {a67 + " \xFF", a67 + " " + kSoft + "=FF"},
  });
}

TEST_F(QuotedPrintableTest, DecodesLeniently) {
  const std::vector<Case> cases = {
      {"", ""},
      {"=41", "A"},
      {"=4a", "J"},
      {"=4A", "J"},
      {"=3d", "="},
      {"=ff=FF=Ff", "\xFF\xFF\xFF"},
      {"=00", std::string("\0", 1)},
      {"=20\r\n", " \r\n"},
      // Soft breaks in all three forms; what follows a lone CR is read afresh.
      {"a=\r\nb", "ab"},
      {"a=\nb", "ab"},
      {"a=\rb", "ab"},
      {"a=\r\r\nb", "a\r\nb"},
      {"a=\n\nb", "a\nb"},
      {"x=\r", "x"},
      {"x=\n", "x"},
      {"x=\r\n", "x"},
      {"=\r=\n=\r\nz", "z"},
      // Spaces and tabs ending a line or the data are dropped.
      {"a \r\nb", "a\r\nb"},
      {"a \rb", "a\rb"},
      {"a \nb", "a\nb"},
      {"a \r \nb", "a\r\nb"},
      {"a  \t", "a"},
      {" ", ""},
      {"a b", "a b"},
      {"a =\r\nb", "a b"},
      {"a \t =\nb", "a \t b"},
      {"a\t=41", "a\tA"},
      {" =20 \r\n", "  \r\n"},
      // Malformed and cut-off escapes give one byte, a byte that is no hex digit as 0.
      {"=4G", "\x40"},
      {"=G4", "\x04"},
      {"=GG", std::string("\0", 1)},
      {"==41",
       "\x04"
       "1"},
      {"=4=41",
       "\x40"
       "41"},
      {"= \r\n", std::string("\0\n", 2)},
      {"=4\r\n", "\x40\n"},
      {"a=4", "a\x40"},
      {"a=", std::string("a\0", 2)},
      {"\r\n", "\r\n"},
      {"\r", "\r"},
      {"\n", "\n"},
      {"\xE9", "\xE9"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    const auto result = Call("DecodeQuotedPrintable", c.input);
    ASSERT_TRUE(result) << Printable(c.input);
    EXPECT_EQ(*result, c.expected) << Printable(c.input);
  }
  // The fixture checks the result's tag against the encoding asked for.
  const TextEncoding utf8 = kovahost::FindTextEncoding("UTF-8");
  ASSERT_NE(utf8, nullptr);
  EXPECT_EQ(Call("DecodeQuotedPrintable", "Caf=C3=A9", Argument::Enc(utf8)), "Caf\xC3\xA9");
}

// Inputs that put every kind of byte at every column near the line's end,
// then random ones: the encoding is well formed, is the text the rules give
// and decodes to the input, and the decoder gives the bytes the rules give,
// never more than it reads.
TEST_F(QuotedPrintableTest, RoundTripsStructuredAndRandomInputs) {
  std::vector<std::string> inputs;
  std::string allBytes;
  for (int b = 0; b < 256; ++b) allBytes += static_cast<char>(b);
  inputs.push_back(allBytes);
  inputs.push_back(Repeat("line one \r\n\tline two\t\r\n", 20));
  for (int column = 60; column <= 80; ++column) {
    for (const char* tail : {"\xFF", " ", "\t", " x", " \r\n", "\r\n", ".", "==", "\r", "\n"}) {
      inputs.push_back(Repeat("a", column) + tail + Repeat("b", 80));
      inputs.push_back(Repeat("\xFF", column / 3) + Repeat("a", column % 3) + tail);
    }
  }
  std::mt19937 random(20250611);
  const std::string pieces[] = {"a", " ", "\t", "\r", "\n", "\r\n", "=", ".", "\xFF", "=4"};
  for (int i = 0; i < 2000; ++i) {
    const int length = static_cast<int>(random() % (i % 10 == 0 ? 400 : 40));
    std::string input;
    for (int k = 0; k < length; ++k) {
      if (i % 2 == 0) {
        input += static_cast<char>(random());
      } else {
        input += pieces[random() % std::size(pieces)];
      }
    }
    inputs.push_back(input);
  }
  for (const std::string& input : inputs) {
    const auto text = Call("EncodeQuotedPrintable", input);
    ASSERT_TRUE(text) << Printable(input);
    EXPECT_EQ(kovarules::QuotedPrintableTextProblem(input, *text), "") << Printable(input);
    EXPECT_EQ(*text, kovarules::QuotedPrintableEncode(input)) << Printable(input);
    EXPECT_EQ(Call("DecodeQuotedPrintable", *text), input) << Printable(input);
    const auto decoded = Call("DecodeQuotedPrintable", input);
    ASSERT_TRUE(decoded) << Printable(input);
    EXPECT_LE(decoded->size(), input.size()) << Printable(input);
    EXPECT_EQ(Printable(*decoded), Printable(kovarules::QuotedPrintableDecode(input)))
        << Printable(input);
  }
}

}  // namespace
