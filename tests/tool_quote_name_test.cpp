// File names in the tool's messages, quoted as coreutils 9.1 quotes them in
// its own (each expected text is what `base64 NAME` said of the missing
// file NAME under LC_ALL=C.UTF-8).
#include <string>

#include <gtest/gtest.h>

#include "quote_name.h"

namespace {

struct QuoteCase {
  std::string name;
  const char* shown;
};

TEST(QuotedName, AsCoreutilsShowsNames) {
  const QuoteCase cases[] = {
      // Bare: what a shell takes as one word and nothing more.
      {"letter.txt", "letter.txt"},
      {"-dash", "-dash"},
      {"a,b%c+d@e_f]g/h", "a,b%c+d@e_f]g/h"},
      {"a#", "a#"},
      {"a~", "a~"},
      {"a{b}", "a{b}"},
      {"J\xC3\xB6rg", "J\xC3\xB6rg"},
      {"\xCE\xA9mega.txt", "\xCE\xA9mega.txt"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // Single quotes, for what a shell would read otherwise.
      {"", "''"},
      {"no such", "'no such'"},
      {"a:b", "'a:b'"},
      {"a=b", "'a=b'"},
      {"x^y", "'x^y'"},
      {"#a", "'#a'"},
      {"~a", "'~a'"},
      {"{", "'{'"},
      {"}", "'}'"},
      {"!a", "'!a'"},
      {"a\\b", "'a\\b'"},
      {"a\"b", "'a\"b'"},
      {"a*", "'a*'"},
      {"a?", "'a?'"},
      {"a[b", "'a[b'"},
      {"$", "'$'"},
      {"a|b;c&d(e<f`g", "'a|b;c&d(e<f`g'"},
      // A single quote: double quotes when nothing inside them would expand.
      {"it's", "\"it's\""},
      {"'", "\"'\""},
      {"''", "\"''\""},
      {"it's:", "\"it's:\""},
      {"#it's", "\"#it's\""},
      {"J\xC3\xB6rg's", "\"J\xC3\xB6rg's\""},
      {"it's $x", "'it'\\''s $x'"},
      {"it's#", "'it'\\''s#'"},
      {"it's=", "'it'\\''s='"},
      {"{'", "'{'\\'''"},
      {"'}", "''\\''}'"},
      {"a'b\"c", "'a'\\''b\"c'"},
      // Control bytes and bytes of no printable UTF-8 character: $'...'.
      {"new\nline", "'new'$'\\n''line'"},
      {"\xFF\xFE.bin", "''$'\\377\\376''.bin'"},
      {"a\tb", "'a'$'\\t''b'"},
      {"a\x01"
       "b",
       "'a'$'\\001''b'"},
      {"\x01\x02", "''$'\\001\\002'"},
      {"a\x7F", "'a'$'\\177'"},
      {"\x1B[1m", "''$'\\033''[1m'"},
      {"a\n\n", "'a'$'\\n\\n'"},
      {"x\n", "'x'$'\\n'"},
      {"\nx", "''$'\\n''x'"},
      {"a\\\nb", "'a\\'$'\\n''b'"},
      {"'\n", "''\\'''$'\\n'"},
      {"\n'", "''$'\\n'\\'''"},
      {"a\n'b", "'a'$'\\n'\\''b'"},
      {"a\x80", "'a'$'\\200'"},
      {"a\xC3", "'a'$'\\303'"},
      {"\xE2\x80"
       "A",
       "''$'\\342\\200''A'"},
      {"\xC0\xAF", "''$'\\300\\257'"},                    // overlong
      {"\xED\xA0\x80", "''$'\\355\\240\\200'"},           // a surrogate
      {"\xF4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},  // past U+10FFFF
      {"\xC2\x85x", "''$'\\302\\205''x'"},                // a C1 control
      {"a\xE2\x80\xA8"
       "b",
       "'a'$'\\342\\200\\250''b'"},              // line separator
      {"\xEF\xBF\xBF", "''$'\\357\\277\\277'"},  // a noncharacter
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(kovatool::QuotedName(c.name), c.shown);
  }
}

TEST(QuotedName, WordsAreAlwaysQuoted) {
  const QuoteCase cases[] = {
      {"extra", "'extra'"},     {"", "''"}, {"it's", "\"it's\""}, {"a b", "'a b'"},
      {"x\ny", "'x'$'\\n''y'"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(kovatool::QuotedWord(c.name), c.shown);
  }
}

TEST(QuotedName, NamesInsideAnotherMessage) {
  EXPECT_EQ(kovatool::WithQuotedName("/t/a\nb.so: cannot open /t/a\nb.so", "/t/a\nb.so"),
            "'/t/a'$'\\n''b.so': cannot open '/t/a'$'\\n''b.so'");
  EXPECT_EQ(kovatool::WithQuotedName("/t/a.so: bad", "/t/a.so"), "/t/a.so: bad");
  EXPECT_EQ(kovatool::WithQuotedName("no name here", "x y"), "no name here");
}

}  // namespace
