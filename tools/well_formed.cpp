#include "well_formed.h"

#include <stdio.h>

#include <algorithm>
#include <array>

namespace kovatool {

namespace {

constexpr unsigned char kCR = '\r';
constexpr unsigned char kLF = '\n';

bool IsHexDigit(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsSpaceOrTab(unsigned char c) { return c == ' ' || c == '\t'; }

// A byte as a message names it: "!" quoted, the white-space bytes by name,
// any other as its value.
std::string ByteName(unsigned char c) {
  switch (c) {
    case ' ':
      return "space";
    case '\t':
      return "tab";
    case kCR:
      return "CR";
    case kLF:
      return "LF";
    default:
      break;
  }
  if (c >= 0x21 && c <= 0x7E) return std::string("\"") + static_cast<char>(c) + "\"";
  char text[16];
  snprintf(text, sizeof text, "byte 0x%02X", c);
  return text;
}

std::string EscapeOf(char introducer, unsigned char c) {
  char text[8];
  snprintf(text, sizeof text, "\"%c%02X\"", introducer, c);
  return text;
}

InputFault Fault(size_t offset, std::string what) { return InputFault{offset, std::move(what)}; }

// The value of a Base64 character, or -1.
constexpr int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Length of the line end at i (2 for CR LF, 1 for LF), 0 for none.
size_t LineEndAt(std::string_view text, size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == kLF) return 1;
  if (c == kCR && i + 1 < text.size() && text[i + 1] == '\n') return 2;
  return 0;
}

constexpr const char* kLoneCR = "CR not followed by LF";

// Byte sets for the long runs of ordinary bytes, skipped a table look-up a
// byte: the checks run at the speed of a plain scan, not of the rules.
using ByteSet = std::array<bool, 256>;

constexpr ByteSet Base64Alphabet() {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) set[c] = Base64Value(static_cast<unsigned char>(c)) >= 0;
  return set;
}

// What stands for itself in quoted-printable text: printable ASCII but "=",
// and the white space whose place the rules judge at a line's end.
constexpr ByteSet QuotedPrintableLiterals() {
  ByteSet set{};
  for (int c = 0x21; c <= 0x7E; ++c) set[c] = c != '=';
  set[' '] = set['\t'] = true;
  return set;
}

// RFC 3986: unreserved (letters, digits, "-._~"), gen-delims and
// sub-delims; everything else is escaped in a URL.
constexpr ByteSet UrlCharacters() {
  ByteSet set{};
  for (int c = 0; c < 256; ++c) {
    set[c] = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }
  for (const char c : std::string_view("-._~:/?#[]@!$&'()*+,;=")) {
    set[static_cast<unsigned char>(c)] = true;
  }
  return set;
}

constexpr ByteSet kBase64Alphabet = Base64Alphabet();
constexpr ByteSet kQuotedPrintableLiterals = QuotedPrintableLiterals();
constexpr ByteSet kUrlCharacters = UrlCharacters();

// The first offset from i, below limit, of a byte outside the set.
size_t SkipRun(std::string_view text, size_t i, size_t limit, const ByteSet& set) {
  while (i < limit && set[static_cast<unsigned char>(text[i])]) ++i;
  return i;
}

}  // namespace

std::optional<InputFault> FirstBase64Fault(std::string_view text) {
  int inQuantum = 0;    // characters of the current quantum so far
  int padding = 0;      // "=" seen; from the first one only more "=" and line ends may follow
  size_t lastChar = 0;  // offset of the last alphabet character
  int lastValue = 0;    // and its value
  for (size_t i = 0; i < text.size(); ++i) {
    if (padding == 0) {
      const size_t run = SkipRun(text, i, text.size(), kBase64Alphabet);
      if (run > i) {
        inQuantum = static_cast<int>((static_cast<size_t>(inQuantum) + run - i) % 4);
        lastChar = run - 1;
        lastValue = Base64Value(static_cast<unsigned char>(text[lastChar]));
        i = run;
        if (i == text.size()) break;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (const size_t end = LineEndAt(text, i)) {
      i += end - 1;
      continue;
    }
    if (c == kCR) return Fault(i, kLoneCR);
    const int value = Base64Value(c);
    if (padding > 0) {
      if (c == '=' && inQuantum + padding < 4) {
        ++padding;
        continue;
      }
      return Fault(i, ByteName(c) + (inQuantum + padding < 4 ? " inside the padding \"=\""
                                                             : " after the padding \"=\""));
    }
    if (c == '=') {
      if (inQuantum < 2) {
        return Fault(i, inQuantum == 0 ? "\"=\" at the start of a quantum of 4 characters"
                                       : "\"=\" after only one character of a quantum");
      }
      // The bits of the last character that the padding drops.
      const int dropped = inQuantum == 2 ? (lastValue & 0x0F) : (lastValue & 0x03);
      if (dropped != 0) {
        return Fault(lastChar, ByteName(static_cast<unsigned char>(text[lastChar])) +
                                   " has bits set that the padding drops (not the canonical form)");
      }
      padding = 1;
      continue;
    }
    if (value < 0) return Fault(i, ByteName(c) + " is not in the Base64 alphabet");
    inQuantum = (inQuantum + 1) % 4;
    lastChar = i;
    lastValue = value;
  }
  if (padding > 0 && inQuantum + padding < 4) {
    return Fault(text.size(), "the data ends inside the padding (\"=\" missing)");
  }
  if (padding == 0 && inQuantum == 1) {
    return Fault(text.size(), "the data ends after one character of a quantum");
  }
  if (padding == 0 && inQuantum > 1) {
    return Fault(text.size(), inQuantum == 2 ? "the data ends without its padding \"==\""
                                             : "the data ends without its padding \"=\"");
  }
  return std::nullopt;
}

std::optional<InputFault> FirstQuotedPrintableFault(std::string_view text) {
  // Characters before a line end, the "=" of a soft line break included.
  constexpr size_t kLongestLine = 76;
  size_t lineStart = 0;
  const auto trailingWhiteSpace = [&](size_t end) -> std::optional<InputFault> {
    if (end > lineStart && IsSpaceOrTab(static_cast<unsigned char>(text[end - 1]))) {
      const char* where = end == text.size() ? " at the end of the data" : " at the end of a line";
      return Fault(end - 1, ByteName(static_cast<unsigned char>(text[end - 1])) + where +
                                " (the decoder drops it; write it as " +
                                EscapeOf('=', static_cast<unsigned char>(text[end - 1])) + ")");
    }
    return std::nullopt;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    i = SkipRun(text, i, std::min(text.size(), lineStart + kLongestLine), kQuotedPrintableLiterals);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (const size_t end = LineEndAt(text, i)) {
      if (auto fault = trailingWhiteSpace(i)) return fault;
      i += end - 1;
      lineStart = i + 1;
      continue;
    }
    if (c == kCR) return Fault(i, kLoneCR);
    if (i - lineStart >= kLongestLine) return Fault(i, "line longer than 76 characters");
    if (c == '=') {
      if (i + 1 == text.size()) return Fault(i, "\"=\" at the end of the data");
      if (LineEndAt(text, i + 1) != 0) continue;  // a soft line break
      if (i + 2 < text.size() && IsHexDigit(static_cast<unsigned char>(text[i + 1])) &&
          IsHexDigit(static_cast<unsigned char>(text[i + 2]))) {
        if (i + 2 - lineStart >= kLongestLine) {
          return Fault(lineStart + kLongestLine, "line longer than 76 characters");
        }
        i += 2;
        continue;
      }
      // "=" then white space, then a line end, is no soft line break here:
      // the decoder makes an escape of it.
      return Fault(i, "\"=\" not followed by two hexadecimal digits or a line end");
    }
    // What the run above stopped at, not a line's 77th byte: a byte that
    // stands for itself in no quoted-printable text.
    return Fault(i, ByteName(c) + " must be written as an escape, " + EscapeOf('=', c));
  }
  if (auto fault = trailingWhiteSpace(text.size())) return fault;
  return std::nullopt;
}

std::optional<InputFault> FirstUrlComponentFault(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    i = SkipRun(text, i, text.size(), kUrlCharacters);
    if (i == text.size()) break;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      if (i + 2 < text.size() && IsHexDigit(static_cast<unsigned char>(text[i + 1])) &&
          IsHexDigit(static_cast<unsigned char>(text[i + 2]))) {
        i += 2;
        continue;
      }
      return Fault(i, "\"%\" not followed by two hexadecimal digits");
    }
    return Fault(i,
                 ByteName(c) + " cannot stand in a URL unescaped (write " + EscapeOf('%', c) + ")");
  }
  return std::nullopt;
}

TextPosition PositionOf(std::string_view text, size_t offset) {
  const std::string_view before = text.substr(0, std::min(offset, text.size()));
  TextPosition position;
  position.line = 1 + static_cast<size_t>(std::count(before.begin(), before.end(), '\n'));
  const size_t lastLF = before.rfind('\n');
  position.column = 1 + (lastLF == std::string_view::npos ? offset : offset - lastLF - 1);
  return position;
}

}  // namespace kovatool
