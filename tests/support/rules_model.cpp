/*
 * Computes reference encodings and decodings for three formats, each in one pass that appends to a
 * new string. What must be remembered between bytes lives in locals: Base64 keeps a bit buffer and
 * a count of its unused bits, quoted-printable encoding the output column, its decoding a run of
 * blanks whose fate the next byte settles. No function reports an error; the decoders give a
 * result for any input.
 */
#include "rules_model.h"

namespace kovarules {
namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Either case, as both decoders read them; any other byte counts as 0.
uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

void AppendEscape(std::string* out, char introducer, char byte) {
  // Unsigned, so that the shift yields an index from 0 to 15: 0xE9 gives "E", then "9".
  const unsigned char b = static_cast<unsigned char>(byte);
  *out += introducer;
  *out += kUpperHexDigits[b >> 4];
  *out += kUpperHexDigits[b & 0x0F];
}

}  // namespace

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsUrlUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool IsSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written
  for (char c : bytes) {
    // Bits already written drift off the top unmasked; at most 12 held bits matter here.
    bits = (bits << 8) | static_cast<unsigned char>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kBase64Alphabet[(bits >> held) & 0x3F];
    }
  }
  // Two or four bits can be left, filled with zeros on the right: the byte 0x4D gives "T", then 01
  // becomes 010000, "Q", padded to "TQ==".
  if (held > 0) out += kBase64Alphabet[(bits << (6 - held)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

std::string Base64EncodeLines(std::string_view bytes, int32_t lineWrap) {
  const std::string unbroken = Base64Encode(bytes);
  // Clearing the low two bits rounds down: 78 gives 76, while 3 gives 0 and so no breaks; negative
  // widths stay negative.
  const int32_t width = lineWrap & ~int32_t{3};
  if (width <= 0) return unbroken;
  std::string out;
  for (size_t i = 0; i < unbroken.size(); ++i) {
    out += unbroken[i];
    // Counts positions in the unbroken text, so the breaks themselves never shift the next one.
    if ((i + 1) % static_cast<size_t>(width) == 0) out += "\r\n";
  }
  return out;
}

int32_t Base64CharacterCount(std::string_view text) {
  int32_t count = 0;
  for (char c : text) {
    if (c == '=') break;
    count += Base64Value(c) >= 0;
  }
  return count;
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    // One test is enough: at most 6 bits wait before a character adds 6, so no more than one byte
    // is ever ready.
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;
}

std::string QuotedPrintableEncode(std::string_view bytes) {
  const size_t length = bytes.size();
  std::string out;
  int column = 0;
  for (size_t i = 0; i < length;) {
    const char b = bytes[i];
    const bool hasNext = i + 1 < length;
    // Only the pair is copied as a break; a lone CR or LF falls through to the escape branch.
    if (b == kCr && hasNext && bytes[i + 1] == kLf) {
      out += "\r\n";
      column = 0;
      i += 2;
      continue;
    }
    const unsigned char u = static_cast<unsigned char>(b);
    if (u >= 0x21 && u <= 0x7E && b != '.' && b != '=') {
      out += b;
      column += 1;
    } else if (IsSpaceOrTab(b) && hasNext && bytes[i + 1] != kCr && bytes[i + 1] != kLf) {
      out += b;
      column += 1;
    } else {
      // An escape begun at column 67 ends at 70; at 68 it moves to the next line.
      if (column >= 68) {
        out += "=\r\n";
        column = 0;
      }
      AppendEscape(&out, '=', b);
      column += 3;
    }
    ++i;
    // Leaves room for the "=" as the 76th character. The length test prevents a soft break after
    // the last byte, but one is still written when CR LF comes next.
    if (column >= 75 && i < length) {
      out += "=\r\n";
      column = 0;
    }
  }
  return out;
}

std::string QuotedPrintableDecode(std::string_view text) {
  const size_t length = text.size();
  std::string out;
  std::string held;  // spaces and tabs not yet written
  for (size_t i = 0; i < length;) {
    const char b = text[i];
    if (IsSpaceOrTab(b)) {
      held += b;
      ++i;
    } else if (b == '=') {
      // Blanks before "=" are not at a line's end, so they are kept, even ahead of a soft break.
      out += held;
      held.clear();
      const bool has1 = i + 1 < length;
      const bool has2 = i + 2 < length;
      if (has1 && text[i + 1] == kCr) {
        i += has2 && text[i + 2] == kLf ? 3 : 2;
      } else if (has1 && text[i + 1] == kLf) {
        i += 2;
      } else {
        const uint8_t high = has1 ? HexDigitValue(text[i + 1]) : 0;
        const uint8_t low = has2 ? HexDigitValue(text[i + 2]) : 0;
        out += static_cast<char>((high << 4) | low);
        // May step past the end when digits are missing, which the loop condition allows: a final
        // "=4" gives 0x40.
        i += 3;
      }
    } else if (b == kCr || b == kLf) {
      held.clear();  // spaces and tabs that end a line are dropped
      out += b;
      ++i;
    } else {
      out += held;
      held.clear();
      out += b;
      ++i;
    }
  }
  return out;  // a run that ends the data is dropped too
}

std::string UrlComponentEncode(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (IsUrlUnreserved(c)) {
      out += c;
    } else {
      AppendEscape(&out, '%', c);
    }
  }
  return out;
}

std::string UrlComponentDecode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    const uint8_t high = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : 0;
    const uint8_t low = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : 0;
    out += static_cast<char>((high << 4) | low);
    // Skips three even if the digits were bad, so "%zz" gives one zero byte and neither "z" is
    // read again.
    i += 3;
  }
  return out;
}

}  // namespace kovarules
