#include "quote_name.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace kovatool {

namespace {

// What one character of a name asks of its quoting.
struct Unit {
  size_t length = 1;      // bytes: 1, or a whole UTF-8 character
  bool forces = false;    // the name cannot stand bare
  bool escape = false;    // written as $'\ooo', byte by byte
  bool quote = false;     // a single quote
  bool inDouble = false;  // means the same inside double quotes as inside single
};

// The length of the printable UTF-8 character at text[at], or 0 when the
// bytes there are no valid character or one that would not print. The
// Unicode tables that coreutils takes from its C library are not at hand
// here: the controls of U+0080 to U+009F, the line and paragraph separators
// and the noncharacters are escaped, every other character prints as it is.
size_t PrintableUtf8Length(std::string_view text, size_t at) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t length = 0;
  uint32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    point = point << 6 | (next & 0x3F);
  }
  constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  if (point <= 0x9F || point == 0x2028 || point == 0x2029 || (point >= 0xFDD0 && point <= 0xFDEF) ||
      (point & 0xFFFE) == 0xFFFE) {
    return 0;
  }
  return length;
}

Unit UnitAt(std::string_view name, size_t at) {
  Unit unit;
  const unsigned char c = static_cast<unsigned char>(name[at]);
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
      strchr("%+,-./@]_", c) != nullptr) {
    unit.inDouble = true;
  } else if (c == '#' || c == '~') {
    // A comment or a home folder only at the start of a word.
    unit.forces = at == 0;
    unit.inDouble = at == 0;
  } else if (c == '{' || c == '}') {
    unit.forces = name.size() == 1;  // a brace alone is a reserved word
  } else if (c == ' ' || c == ':') {
    unit.forces = unit.inDouble = true;
  } else if (c == '\'') {
    unit.forces = unit.quote = unit.inDouble = true;
  } else if (c < 0x20 || c == 0x7F) {
    unit.forces = unit.escape = true;
  } else if (c < 0x80) {
    unit.forces = true;  // ! " $ & ( ) * ; < = > ? [ \ ^ ` |
  } else if (const size_t length = PrintableUtf8Length(name, at)) {
    unit.length = length;
    unit.inDouble = true;
  } else {
    unit.forces = unit.escape = true;
  }
  return unit;
}

void AppendEscape(std::string* out, unsigned char c) {
  // The bytes that $'...' names by a letter; any other goes in octal.
  struct Named {
    unsigned char byte;
    char letter;
  };
  constexpr Named kNamed[] = {{'\a', 'a'}, {'\b', 'b'}, {'\t', 't'}, {'\n', 'n'},
                              {'\v', 'v'}, {'\f', 'f'}, {'\r', 'r'}};
  *out += '\\';
  for (const Named& named : kNamed) {
    if (named.byte == c) {
      *out += named.letter;
      return;
    }
  }
  *out += static_cast<char>('0' + (c >> 6));
  *out += static_cast<char>('0' + ((c >> 3) & 7));
  *out += static_cast<char>('0' + (c & 7));
}

std::string Quote(std::string_view name, bool always) {
  bool forces = name.empty();
  bool quote = false;
  bool inDouble = true;
  for (size_t at = 0; at < name.size();) {
    const Unit unit = UnitAt(name, at);
    forces |= unit.forces;
    quote |= unit.quote;
    inDouble &= unit.inDouble;
    at += unit.length;
  }
  if (!forces && !always) return std::string(name);
  if (quote && inDouble) return "\"" + std::string(name) + "\"";
  // Single quotes, left for $'...' around each run of escaped bytes, and for
  // \' at each single quote.
  std::string out = "'";
  bool escaping = false;
  for (size_t at = 0; at < name.size();) {
    const Unit unit = UnitAt(name, at);
    if (unit.escape) {
      if (!escaping) out += "'$'";
      escaping = true;
      AppendEscape(&out, static_cast<unsigned char>(name[at]));
    } else if (unit.quote) {
      out += "'\\''";
      escaping = false;
    } else {
      if (escaping) out += "''";
      escaping = false;
      out.append(name.substr(at, unit.length));
    }
    at += unit.length;
  }
  return out + "'";
}

}  // namespace

std::string QuotedName(std::string_view name) { return Quote(name, /*always=*/false); }

std::string QuotedWord(std::string_view word) { return Quote(word, /*always=*/true); }

std::string WithQuotedName(std::string message, std::string_view name) {
  const std::string quoted = QuotedName(name);
  if (name.empty() || quoted == name) return message;
  for (size_t at = message.find(name); at != std::string::npos;
       at = message.find(name, at + quoted.size())) {
    message.replace(at, name.size(), quoted);
  }
  return message;
}

}  // namespace kovatool
