/*
 * Judges an encoder's text by its form and returns the first broken rule as a message, or an empty
 * string if there is none. Each check tests the length up front, exactly for Base64 and URL
 * components and as an upper bound for quoted-printable, then scans the text once. The input
 * serves only to work out lengths and padding, so well-formed text that encodes the wrong bytes
 * passes here and has to be caught by comparison with the models.
 */
#include "output_checks.h"

#include "rules_model.h"

namespace kovarules {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

std::string Number(int64_t value) { return std::to_string(value); }

}  // namespace

std::string Base64TextProblem(std::string_view input, int32_t lineWrap, std::string_view text) {
  // Clearing the two low bits rounds down to whole groups of 4: 78 becomes 76 and 3 becomes 0. A
  // negative width stays negative, and both zero and negative mean unbroken text.
  const int64_t width = lineWrap & ~int32_t{3};
  const int64_t unbrokenLength = 4 * ((static_cast<int64_t>(input.size()) + 2) / 3);
  // Every full line adds 2 for its CR LF, a full last line included: 57 bytes at width 76 give 76
  // + 2 = 78.
  const int64_t wantLength =
      width > 0 ? unbrokenLength + 2 * (unbrokenLength / width) : unbrokenLength;
  const std::string context = " (lineWrap " + Number(lineWrap) + ")";
  if (static_cast<int64_t>(text.size()) != wantLength) {
    return "length " + Number(static_cast<int64_t>(text.size())) + ", want " + Number(wantLength) +
           context;
  }
  std::string unbroken;
  unbroken.reserve(text.size());
  int64_t line = 0;  // characters on the current line
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCr) {
      if (width <= 0) return "a line break with no line width" + context;
      if (i + 1 == text.size() || text[i + 1] != kLf) return "CR not followed by LF" + context;
      if (line != width) return "a line of " + Number(line) + " characters is broken" + context;
      line = 0;
      ++i;
      continue;
    }
    if (Base64Value(c) < 0 && c != '=') {
      return "a byte outside the alphabet, \"=\" and CR LF" + context;
    }
    // CR was handled above, so another character arriving at a full line means the break is
    // missing.
    if (width > 0 && line == width) return "a full line not followed by CR LF" + context;
    unbroken += c;
    ++line;
  }
  const size_t firstPad = unbroken.find('=');
  const size_t pads = firstPad == std::string::npos ? 0 : unbroken.size() - firstPad;
  if (pads > 0 && unbroken.find_first_not_of('=', firstPad) != std::string::npos) {
    return "\"=\" inside the text" + context;
  }
  // One byte left over from the groups of 3 needs two "=", two need one, and none needs none; the
  // outer % 3 turns 3 into 0.
  if (pads != (3 - input.size() % 3) % 3) {
    return Number(static_cast<int64_t>(pads)) + " \"=\" for " +
           Number(static_cast<int64_t>(input.size())) + " bytes";
  }
  return {};
}

std::string QuotedPrintableTextProblem(std::string_view input, std::string_view text) {
  const size_t length = input.size();
  // A line holds 23 escapes, and a soft break adds 3 characters between lines but not after the
  // last: 24 bytes give at most 72 + 3 = 75. Empty input is set apart because length - 1 would
  // wrap around.
  const size_t most = length == 0 ? 0 : 3 * length + 3 * ((length - 1) / 23);
  if (text.size() > most) {
    return "longer than with every byte escaped: " + Number(static_cast<int64_t>(text.size()));
  }
  auto lineProblem = [&](size_t start, size_t end) -> std::string {
    if (end - start > 76)
      return "a line of " + Number(static_cast<int64_t>(end - start)) + " characters";
    // A soft-broken line ends in "=", so a space or tab just before that "=" is accepted.
    if (end > start && IsSpaceOrTab(text[end - 1])) return "a line ends in a space or tab";
    return {};
  };
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == kCr) {
      if (i + 1 == text.size() || text[i + 1] != kLf) return "CR not followed by LF";
      std::string problem = lineProblem(lineStart, i);
      if (!problem.empty()) return problem;
      ++i;
      lineStart = i + 1;
      continue;
    }
    if (c == kLf) return "LF without CR";
    if (!(u >= 0x21 && u <= 0x7E) && !IsSpaceOrTab(c)) {
      return "a byte that is not printable ASCII, space, tab or CR LF";
    }
    if (c == '=') {
      // Nothing is skipped here: the CR of a soft break ends the line on the next pass, so its "="
      // counts towards the 76.
      const bool softBreak = i + 2 < text.size() && text[i + 1] == kCr && text[i + 2] == kLf;
      const bool escape =
          i + 2 < text.size() && IsUpperHexDigit(text[i + 1]) && IsUpperHexDigit(text[i + 2]);
      if (!softBreak && !escape) {
        return "\"=\" starts neither an upper-case escape nor a soft line break";
      }
      // A line is broken only once no escape fits on it, at column 68.
      if (softBreak && i - lineStart < 68) {
        return "a soft break after only " + Number(static_cast<int64_t>(i - lineStart)) +
               " characters";
      }
    }
  }
  std::string problem = lineProblem(lineStart, text.size());
  if (!problem.empty()) return problem;
  // After a final soft break the last line is empty and passes the line check, so this ending
  // needs its own test.
  if (text.size() >= 3 && text.substr(text.size() - 3) == "=\r\n") {
    return "the text ends with a soft line break";
  }
  return {};
}

std::string UrlComponentTextProblem(std::string_view input, std::string_view text) {
  size_t escaped = 0;
  for (char c : input) escaped += !IsUrlUnreserved(c);
  // An escaped byte grows from 1 character to 3, hence 2 more for each: a~ gives 2 + 2 = 4.
  if (text.size() != input.size() + 2 * escaped) {
    return "length " + Number(static_cast<int64_t>(text.size())) + ", want " +
           Number(static_cast<int64_t>(input.size() + 2 * escaped));
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsUrlUnreserved(c)) continue;
    if (c != '%') return "a byte outside the 65 unreserved, \"%\" and upper-case hex digits";
    if (i + 2 >= text.size() || !IsUpperHexDigit(text[i + 1]) || !IsUpperHexDigit(text[i + 2])) {
      return "\"%\" not followed by two upper-case hex digits";
    }
    // Steps over the two digits just checked; the loop's own increment passes the "%".
    i += 2;
  }
  return {};
}

}  // namespace kovarules
