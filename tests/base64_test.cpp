#include <random>

#include "module_test.h"
#include "support/output_checks.h"
#include "support/rules_model.h"

namespace {

using kovahost::Argument;

struct Case {
  std::string input;
  std::optional<int32_t> lineWrap;  // nullopt: the declared default
  std::string expected;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::optional<Argument> Width(std::optional<int32_t> lineWrap) {
  if (!lineWrap) return std::nullopt;
  return Argument::Int(*lineWrap);
}

class Base64Test : public ModuleTest {};

TEST_F(Base64Test, EncodesKnownInputs) {
  const std::string a56 = Repeat("a", 56), a57 = Repeat("a", 57), a58 = Repeat("a", 58);
  const std::string line76 = Repeat("YWFh", 19);  // 57 × "a"
  const std::vector<Case> cases = {
      {"", {}, ""},
      {"M", {}, "TQ=="},
      {"Ma", {}, "TWE="},
      {"Man", {}, "TWFu"},
      {Bytes({0x00}), {}, "AA=="},
      {Bytes({0xFF, 0xFE, 0xFD}), {}, "//79"},
      // The RFC's own vectors.
      {"foobar", 0, "Zm9vYmFy"},
      {"fooba", 0, "Zm9vYmE="},
      {"foob", 0, "Zm9vYg=="},
      // Lines of exactly the width end in CR LF, the last one included.
      {a56, {}, Repeat("YWFh", 18) + "YWE=\r\n"},
      {a57, {}, line76 + "\r\n"},
      {a58, {}, line76 + "\r\nYQ=="},
      {Repeat("a", 114), {}, line76 + "\r\n" + line76 + "\r\n"},
      // The width is rounded down to a multiple of 4.
      {a57, 77, line76 + "\r\n"},
      {a57, 78, line76 + "\r\n"},
      {a57, 79, line76 + "\r\n"},
      {a57, 80, line76},
      {"Man", 0, "TWFu"},
      {"Man", 1, "TWFu"},
      {"Man", 2, "TWFu"},
      {"Man", 3, "TWFu"},
      {"Man", -1, "TWFu"},
      {"Man", -100, "TWFu"},
      {"Man", INT32_MIN, "TWFu"},
      {"Man", 4, "TWFu\r\n"},
      {"Man", 5, "TWFu\r\n"},
      {"Man", 6, "TWFu\r\n"},
      {"Man", 7, "TWFu\r\n"},
      {"Man", 8, "TWFu"},
      {"ManM", 4, "TWFu\r\nTQ==\r\n"},
      {"ManMa", 8, "TWFuTWE=\r\n"},
      {"ManManMan", 8, "TWFuTWFu\r\nTWFu"},
  };
  for (const Case& c : cases) {
    const auto result = Call("EncodeBase64", c.input, Width(c.lineWrap));
    ASSERT_TRUE(result) << Printable(c.input);
    EXPECT_EQ(*result, c.expected)
        << Printable(c.input) << " width " << (c.lineWrap ? *c.lineWrap : 76);
  }
}

TEST_F(Base64Test, DecodesLeniently) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"=", ""},
      {"==", ""},
      {"A", ""},
      {" =QUJD", ""},
      {"QQ", "A"},
      {"QQ=", "A"},
      {"QQ==", "A"},
      {"QUI", "AB"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QUJDRA=", "ABCD"},
      // A lone last character is dropped.
      {"QUJDR", "ABC"},
      {"QUJDR===", "ABC"},
      // Foreign bytes, "-" and "_" among them, are passed over.
      {"QUJD\r\nREVG", "ABCDEF"},
      {"QU JD\tRE\nVG", "ABCDEF"},
      {"QU!JD", "ABC"},
      {"Q-U_J.D", "ABC"},
      {std::string("\0QUJD", 5), "ABC"},
      {"QUJD\xFF", "ABC"},
      // Nothing after the first "=" counts.
      {"QU=JD", "A"},
      {"=QUJD", ""},
      {"QUJD====QUJD", "ABC"},
      {"aGVsbG8=extra", "hello"},
      // The leftover low bits of the last character are ignored.
      {"QR==", "A"},
      {"QR", "A"},
      {"AA", std::string(1, '\0')},
      {"AAAA", std::string(3, '\0')},
      {"//79", Bytes({0xFF, 0xFE, 0xFD})},
  };
  for (const auto& [input, expected] : cases) {
    const auto result = Call("DecodeBase64", input);
    ASSERT_TRUE(result) << Printable(input);
    EXPECT_EQ(*result, expected) << Printable(input);
  }
}

TEST_F(Base64Test, DecoderResultTakesTheCallersEncoding) {
  const TextEncoding utf8 = kovahost::FindTextEncoding("UTF-8");
  ASSERT_NE(utf8, nullptr);
  // The fixture checks the tag against the argument.
  EXPECT_EQ(Call("DecodeBase64", "w6k=", Argument::Enc(utf8)), "\xC3\xA9");
  EXPECT_EQ(Call("DecodeBase64", "", Argument::Enc(utf8)), "");
}

// Every width, every length up to a few lines: the text is well formed (lines
// of exactly the rounded width), is the text the rules give, and decodes to
// the input; so is the unbroken text.
TEST_F(Base64Test, LinesAndRoundTripOverWidthsAndLengths) {
  std::mt19937 random(20261222);
  for (int length = 0; length <= 200; ++length) {
    std::string input(static_cast<size_t>(length), '\0');
    for (char& c : input) c = static_cast<char>(random());
    const auto flat = Call("EncodeBase64", input, Argument::Int(0));
    ASSERT_TRUE(flat);
    ASSERT_EQ(flat->size(), 4 * ((input.size() + 2) / 3));
    ASSERT_EQ(kovarules::Base64TextProblem(input, 0, *flat), "") << "length " << length;
    ASSERT_EQ(*flat, kovarules::Base64Encode(input)) << "length " << length;
    ASSERT_EQ(Call("DecodeBase64", *flat), input);
    for (int lineWrap : {4, 5, 8, 12, 63, 64, 76, 79, 100}) {
      const auto text = Call("EncodeBase64", input, Argument::Int(lineWrap));
      ASSERT_TRUE(text);
      EXPECT_EQ(kovarules::Base64TextProblem(input, lineWrap, *text), "")
          << "length " << length << " width " << lineWrap;
      EXPECT_EQ(*text, kovarules::Base64EncodeLines(input, lineWrap))
          << "length " << length << " width " << lineWrap;
      EXPECT_EQ(Call("DecodeBase64", *text), input) << "length " << length;
    }
  }
}

}  // namespace
