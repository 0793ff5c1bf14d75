/*
 * Checks the URL component encoder and decoder, mostly by calling the module's methods by name and
 * comparing the results with tables of known answers. Larger and random inputs are compared with
 * separate models of the same rules, and encoded text must decode to the input it came from. The
 * decoder is expected to give a result for malformed escapes too, so its tables fix what each
 * broken form yields instead of expecting a failure. The last test leaves the module aside and
 * calls the encoder's counting function directly, to reach the limit on the result's length.
 */
#include <stdlib.h>

#include <random>
#include <vector>

#include "../codecs/url_component.h"
#include "module_test.h"
#include "support/output_checks.h"
#include "support/rules_model.h"

namespace {

using Case = std::pair<std::string, std::string>;

// Takes int values so that bytes above 0x7F and zero bytes can be listed as plain numbers; each is
// narrowed to a char on its own.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

std::string AllByteValues() {
  std::string out;
  for (int b = 0; b < 256; ++b) out += static_cast<char>(b);
  return out;
}

class UrlComponentTest : public ModuleTest {
 protected:
  // The ASSERT ends the helper at the first call without a result, because the next line
  // dereferences it. A wrong result is only noted, and the remaining cases still run.
  void ExpectCases(std::string_view method, const std::vector<Case>& cases) {
    for (const auto& [input, expected] : cases) {
      const auto result = Call(method, input);
      ASSERT_TRUE(result) << method << " " << Printable(input);
      EXPECT_EQ(Printable(*result), Printable(expected)) << method << " " << Printable(input);
    }
  }
};

TEST_F(UrlComponentTest, EncodesKnownInputs) {
  // Besides letters and digits only "-", "." and "_" stay as they are, so "~" is escaped as well.
  // Escapes use upper-case digits, and a space becomes "%20", never "+".
  ExpectCases("EncodeURLComponent", {
                                        {"", ""},
                                        {"abcXYZ019-._", "abcXYZ019-._"},
                                        {"Hello World!", "Hello%20World%21"},
                                        {"~", "%7E"},
                                        {"!*'()", "%21%2A%27%28%29"},
                                        {"+", "%2B"},
                                        {"%", "%25"},
                                        {"100%", "100%25"},
                                        {"a+b=c&d", "a%2Bb%3Dc%26d"},
                                        {"/?#", "%2F%3F%23"},
                                        {"\t", "%09"},
                                        {"\r\n", "%0D%0A"},
                                        {Bytes({0x00}), "%00"},
                                        {Bytes({0x7F}), "%7F"},
                                        {Bytes({0xFF}), "%FF"},
                                        {Bytes({0xC3, 0xA9}), "%C3%A9"},
                                    });
}

TEST_F(UrlComponentTest, EncodesEveryByteValue) {
  const std::string all = AllByteValues();
  const auto result = Call("EncodeURLComponent", all);
  ASSERT_TRUE(result);
  // 62 letters and digits and three marks stay single bytes, and each other byte takes three: 65 +
  // 191 * 3 = 638.
  EXPECT_EQ(result->size(), 638u);  // 65 unreserved bytes and 191 escapes
  EXPECT_EQ(*result, kovarules::UrlComponentEncode(all));
  EXPECT_EQ(Call("DecodeURLComponent", *result), all);
}

TEST_F(UrlComponentTest, DecodesKnownInputs) {
  // An escape's value is its first digit times 16 plus its second, with a non-digit counting as 0:
  // "%4z" gives 0x40 and "%z4" gives 0x04. In "%%41" the second "%" is taken as the first digit,
  // so the escape gives 0x04 and the "1" remains as text. The neighbours tried are "/" and ":"
  // around 0-9, "@" and "G" around A-F, and "`" and "g" around a-f.
  ExpectCases("DecodeURLComponent", {
                                        {"", ""},
                                        {"abc", "abc"},
                                        {"a b", "a b"},
                                        {"~", "~"},
                                        {"%41", "A"},
                                        {"%4a", "J"},
                                        {"%4A", "J"},
                                        {"%2b", "+"},
                                        {"%2B", "+"},
                                        {"a+b", "a+b"},
                                        {"Hello%20World%21", "Hello World!"},
                                        {"a%0Db", "a\rb"},
                                        {"%C3%A9", Bytes({0xC3, 0xA9})},
                                        {"%c3%a9", Bytes({0xC3, 0xA9})},
                                        {"%FF%ff%fF", Bytes({0xFF, 0xFF, 0xFF})},
                                        {"%E9caf%C3%A9", Bytes({0xE9, 'c', 'a', 'f', 0xC3, 0xA9})},
                                        {"%00", Bytes({0x00})},
                                        {Bytes({0xE9}), Bytes({0xE9})},
                                        {"100%25", "100%"},
                                        // An escape's result is not read again.
                                        {"%2541", "%41"},
                                        // A byte that is no hexadecimal digit counts as 0,
                                        // the neighbours of the digit ranges included.
                                        {"%4z", Bytes({0x40})},
                                        {"%4G", Bytes({0x40})},
                                        {"%4g", Bytes({0x40})},
                                        {"%z4", Bytes({0x04})},
                                        {"%zz", Bytes({0x00})},
                                        {"%/0", Bytes({0x00})},
                                        {"%:0", Bytes({0x00})},
                                        {"%G0", Bytes({0x00})},
                                        {"%g0", Bytes({0x00})},
                                        {"%0/", Bytes({0x00})},
                                        {"%0:", Bytes({0x00})},
                                        {"%0G", Bytes({0x00})},
                                        {"%0g", Bytes({0x00})},
                                        {Bytes({'%', 0x40, '0'}), Bytes({0x00})},
                                        {Bytes({'%', 0x60, '0'}), Bytes({0x00})},
                                        {Bytes({'%', '0', 0x40}), Bytes({0x00})},
                                        {Bytes({'%', '0', 0x60}), Bytes({0x00})},
                                        // The two bytes after "%" are consumed whatever they hold.
                                        {"%%41", Bytes({0x04, '1'})},
                                        {"% 41", Bytes({0x04, '1'})},
                                        {"%+41", Bytes({0x04, '1'})},
                                        {"%4%41", Bytes({0x40, '4', '1'})},
                                        {"%4%", Bytes({0x40})},
                                        {"%%%", Bytes({0x00})},
                                        {"%%%%%%", Bytes({0x00, 0x00})},
                                    });
}

// An escape cut off by the end of the input still gives one byte, its
// missing digits taken as 0; nothing past the input is read (the host's
// input strings end at a guard page).
TEST_F(UrlComponentTest, DecodesEscapesCutOffByTheEnd) {
  // In "%41%f" the last escape has only its first digit, so f gives 15 * 16 = 0xF0. Five "%" make
  // one full escape of three bytes and one cut off after two, hence two zero bytes; four leave a
  // lone "%" for the second.
  ExpectCases("DecodeURLComponent", {
                                        {"%", Bytes({0x00})},
                                        {"%%", Bytes({0x00})},
                                        {"%4", Bytes({0x40})},
                                        {"a%4", Bytes({'a', 0x40})},
                                        {"100%", Bytes({'1', '0', '0', 0x00})},
                                        {"%41%", Bytes({'A', 0x00})},
                                        {"%41%f", Bytes({'A', 0xF0})},
                                        {Repeat("%", 4), Bytes({0x00, 0x00})},
                                        {Repeat("%", 5), Bytes({0x00, 0x00})},
                                    });
}

// Decoding gives back what was encoded, and both match the byte-at-a-time
// models of the rules, over inputs built to cross runs, escapes and the end of
// the data at every offset.
TEST_F(UrlComponentTest, RoundTripsStructuredAndRandomInputs) {
  std::vector<std::string> inputs = {
      "",
      Repeat("a", 1000),
      Repeat("%", 1000),
      Repeat(AllByteValues(), 8),
      Repeat("a%", 100),
      Repeat("%4", 100),
      Repeat("-._~ +", 50),
  };
  // The lengths lie on and beside 16, 32 and 64, so that a single escape falls just before, at and
  // just after those offsets, with a plain run on both sides.
  for (int length : {1, 2, 3, 15, 16, 17, 31, 32, 33, 63, 64, 65}) {
    inputs.push_back(Repeat("a", length) + "%" + Repeat("b", length));
    inputs.push_back(Repeat("%", length));
  }
  // The fixed seed makes a failure repeat, as the standard defines the sequence of mt19937.
  std::mt19937 random(20260611);
  // Alphabets: any byte, mostly unreserved ones, and text rich in "%" and digits.
  const std::string heavy = "%%%%0123456789abcdefABCDEFgG+ z/:@`";
  for (int i = 0; i < 600; ++i) {
    std::string input(random() % 300, '\0');
    for (char& c : input) {
      // Each kind of input gets 200 of the 600 rounds. The second puts a random byte in about one
      // place in eight and so breaks up runs of "m", which needs no escape; the third is rich in
      // broken and overlapping escapes.
      switch (i % 3) {
        case 0:
          c = static_cast<char>(random());
          break;
        case 1:
          c = random() % 8 == 0 ? static_cast<char>(random()) : 'm';
          break;
        default:
          c = heavy[random() % heavy.size()];
          break;
      }
    }
    inputs.push_back(std::move(input));
  }

  for (const std::string& input : inputs) {
    const auto encoded = Call("EncodeURLComponent", input);
    ASSERT_TRUE(encoded) << Printable(input);
    ASSERT_EQ(kovarules::UrlComponentTextProblem(input, *encoded), "") << Printable(input);
    ASSERT_EQ(*encoded, kovarules::UrlComponentEncode(input)) << Printable(input);
    ASSERT_EQ(Call("DecodeURLComponent", *encoded), input) << Printable(input);
    // The raw input is decoded as well, since encoded text holds only complete escapes and would
    // never reach the rules for broken ones. The result cannot be longer than the input, because
    // an escape turns one to three bytes into one.
    const auto decoded = Call("DecodeURLComponent", input);
    ASSERT_TRUE(decoded) << Printable(input);
    ASSERT_LE(decoded->size(), input.size()) << Printable(input);
    ASSERT_EQ(Printable(*decoded), Printable(kovarules::UrlComponentDecode(input)))
        << Printable(input);
  }
}

// Below the frame, as no test host string is that long: one escaped byte
// past 715,827,882 would make the result pass 2^31 - 1 bytes.
TEST(UrlComponentLimit, EncoderCountStopsAtTheLimit) {
  // Three bytes for each escape give 715,827,882 * 3 = 2,147,483,646, which is INT32_MAX - 1. One
  // more input byte would need 2,147,483,649, so the count must report kResultTooLong instead of a
  // wrapped number.
  constexpr int32_t kLongestEscaped = 715827882;
  // Zero bytes, all escaped; calloc leaves the pages untouched until read.
  uint8_t* zeros = static_cast<uint8_t*>(calloc(kLongestEscaped + 1, 1));
  if (zeros == nullptr) GTEST_SKIP() << "no memory for a " << kLongestEscaped + 1 << "-byte input";
  EXPECT_EQ(kova::UrlComponentEncodeCountScalar(zeros, kLongestEscaped, 0), INT32_MAX - 1);
  EXPECT_EQ(kova::UrlComponentEncodeCountScalar(zeros, kLongestEscaped + 1, 0),
            kova::kResultTooLong);
  free(zeros);
}

}  // namespace
