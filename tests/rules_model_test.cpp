// The shared rules models and output checks themselves, without the module:
// the models give the rules' known texts, and each check reports every kind
// of malformed text it is there to catch (a check that cannot fail would
// pass a broken encoder).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/output_checks.h"
#include "support/printable.h"
#include "support/rules_model.h"

namespace {

TEST(RulesModel, GivesTheRulesKnownTexts) {
  EXPECT_EQ(kovarules::Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(kovarules::Base64Encode("fooba"), "Zm9vYmE=");
  EXPECT_EQ(kovarules::Base64Encode("foob"), "Zm9vYg==");
  // A last line that is exactly full gets its CR LF too: at width 4 both TWFu and TQ== are broken.
  // At width 8 in the next check, the closing TWFu fills only half a line and gets none.
  EXPECT_EQ(kovarules::Base64EncodeLines("ManM", 4), "TWFu\r\nTQ==\r\n");
  EXPECT_EQ(kovarules::Base64EncodeLines("ManManMan", 8), "TWFuTWFu\r\nTWFu");
  // Widths are rounded down to a multiple of 4, so 3 becomes 0 and means no breaks, as the
  // negative width below does.
  EXPECT_EQ(kovarules::Base64EncodeLines("Man", 3), "TWFu");
  EXPECT_EQ(kovarules::Base64EncodeLines("Man", INT32_MIN), "TWFu");
  // Bytes outside the alphabet are skipped and the first "=" ends the data, so Q, U, J and D give
  // ABC and the second QUJD is not read.
  EXPECT_EQ(kovarules::Base64Decode("Q-U_J.D=QUJD"), "ABC");
  EXPECT_EQ(kovarules::Base64CharacterCount("QU JD\r\nR=QUJD"), 5);
  EXPECT_EQ(kovarules::QuotedPrintableEncode("a.b= \r\n\xE9 "), "a=2Eb=3D=20\r\n=E9=20");
  EXPECT_EQ(kovarules::QuotedPrintableEncode(std::string(76, 'a')),
            std::string(75, 'a') + "=\r\na");
  EXPECT_EQ(kovarules::QuotedPrintableEncode(std::string(68, 'a') + "\xFF"),
            std::string(68, 'a') + "=\r\n=FF");
  // The space and tab before the soft break survive; those before CR LF or at the end are dropped.
  // In =G4 the G counts as 0, which gives the byte 0x04.
  EXPECT_EQ(kovarules::QuotedPrintableDecode("a \t=\r\nb=4a=G4 \r\nc  "), "a \tbJ\x04\r\nc");
  EXPECT_EQ(kovarules::UrlComponentEncode("a~b+c/-._"), "a%7Eb%2Bc%2F-._");
  // The explicit size 5 keeps the zero byte from %zz, at which a plain literal would end. The
  // cut-off %4 gives 0x40.
  EXPECT_EQ(kovarules::UrlComponentDecode("%41+%4a%zz%4"), std::string("A+J\0\x40", 5));
}

struct Malformed {
  std::string input;
  std::string text;
  const char* rule;  // a part of the problem reported
};

// Looks for the rule as a substring of the report. An empty rule would be found in any string, so
// well-formed texts need a separate exact comparison with "".
void ExpectReported(const std::vector<Malformed>& cases,
                    std::string (*problem)(std::string_view, std::string_view)) {
  for (const Malformed& c : cases) {
    EXPECT_NE(problem(c.input, c.text).find(c.rule), std::string::npos)
        << Printable(c.text) << " reported as \"" << problem(c.input, c.text) << "\"";
  }
}

// The length is checked first, so each row after the first has exactly the length due, to get as
// far as the rule it names. ManMan at width 8 is due 8 + 2 = 10 characters, and TW, CR LF, FuTWFu
// has 10.
TEST(OutputChecks, ReportEveryMalformedBase64Text) {
  struct Case {
    std::string input;
    int32_t lineWrap;
    std::string text;
    const char* rule;
  };
  const std::string line = std::string(76, 'Q');
  const Case cases[] = {
      {"Man", 0, "TWF", "length"},
      {"Man", 0, "TW\r\n", "a line break with no line width"},
      {"ManMan", 4, "TWFu\rxTWFu\r\n", "CR not followed by LF"},
      {"ManMan", 8, "TW\r\nFuTWFu", "a line of 2 characters is broken"},
      {"ManMa", 4, "TWFuTWE=\r\n\r\n", "a full line not followed by CR LF"},
      {"Man", 0, "TW-u", "outside the alphabet"},
      {"Ma", 0, "TW=E", "\"=\" inside the text"},
      {"Man", 0, "TWF=", "1 \"=\" for 3 bytes"},
      {std::string(57, 'a'), 76, line + "\r\n", ""},  // well formed: the models judge the bytes
  };
  for (const Case& c : cases) {
    const std::string problem = kovarules::Base64TextProblem(c.input, c.lineWrap, c.text);
    if (*c.rule == '\0') {
      EXPECT_EQ(problem, "") << Printable(c.text);
    } else {
      EXPECT_NE(problem.find(c.rule), std::string::npos)
          << Printable(c.text) << " reported as \"" << problem << "\"";
    }
  }
  EXPECT_EQ(kovarules::Base64TextProblem("ManM", 4, "TWFu\r\nTQ==\r\n"), "");
}

// A soft break at column 75 is allowed, so the last row passes the column check and is caught by
// its ending.
TEST(OutputChecks, ReportEveryMalformedQuotedPrintableText) {
  const std::string a75 = std::string(75, 'a');
  ExpectReported(
      {
          {"a", "=61=61", "longer than with every byte escaped"},
          {a75 + "aa", a75 + "aa", "a line of 77 characters"},
          {"a ", "a ", "a line ends in a space or tab"},
          {"a \r\nb", "a \r\nb", "a line ends in a space or tab"},
          {"a\rb", "a\rb", "CR not followed by LF"},
          {"a\nb", "a\nb", "LF without CR"},
          {"\xE9", "\xE9", "not printable ASCII"},
          {"=", "=3d", "neither an upper-case escape nor a soft line break"},
          {"==", "=\n=3D", "neither an upper-case escape nor a soft line break"},
          {"aaa", "a=\r\naa", "a soft break after only 1 characters"},
          {a75, a75 + "=\r\n", "ends with a soft line break"},
      },
      kovarules::QuotedPrintableTextProblem);
  EXPECT_EQ(kovarules::QuotedPrintableTextProblem(a75 + "a", a75 + "=\r\na"), "");
  EXPECT_EQ(kovarules::QuotedPrintableTextProblem("a \r\n", "a=20\r\n"), "");
}

// In the last row a~ is due 2 + 2 = 4 characters and aa%7 has 4, so the scan gets to the cut-off
// escape.
TEST(OutputChecks, ReportEveryMalformedUrlComponentText) {
  ExpectReported(
      {
          {"~", "~", "length"},
          {"~a", "%7E~", "outside the 65 unreserved"},
          {"~", "%7e", "not followed by two upper-case hex digits"},
          {"a~", "aa%7", "not followed by two upper-case hex digits"},
      },
      kovarules::UrlComponentTextProblem);
  EXPECT_EQ(kovarules::UrlComponentTextProblem("a~", "a%7E"), "");
}

}  // namespace
