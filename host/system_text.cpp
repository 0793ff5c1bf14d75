/*
 * Converts text between UTF-8 and UTF-16, decoding one code point at a time and re-encoding it
 * straight away. Malformed input is not an error: the UTF-8 decoder consumes at least one byte per
 * step, so its loop reaches the end of whatever it is given. On Windows the path and wide-string
 * functions wrap these loops and copy between char16_t and wchar_t; elsewhere a path takes the
 * bytes unconverted.
 */
#include "system_text.h"

#include <stdint.h>
#include <wchar.h>

namespace kovahost {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// The code point that starts at text[at], and how many bytes it takes; a
// byte that starts no well-formed sequence is one byte of U+FFFD. Surrogate
// code points are taken (see the header); overlong forms are not.
char32_t NextCodePoint(std::string_view text, size_t at, size_t* used) {
  const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[at + k]); };
  const uint8_t lead = byte(0);
  *used = 1;
  if (lead < 0x80) return lead;
  size_t length;
  char32_t value;
  char32_t least;
  // C0 and C1 could start only overlong forms, and F5 upwards only values past U+10FFFF, so
  // neither range counts as a lead.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, least = 0x10000;
  } else {
    return kReplacement;
  }
  // Tested before any continuation byte is read, which keeps byte(k) inside the view; at must be
  // below text.size(). Since *used is still 1, a text ending in E2 82 yields two U+FFFD.
  if (text.size() - at < length) return kReplacement;
  for (size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return kReplacement;
    value = value << 6 | (byte(k) & 0x3F);
  }
  // E0 80 AF decodes to 0x2F, below 0x800, and F4 90 80 80 to 0x110000; both are refused here.
  if (value < least || value > 0x10FFFF) return kReplacement;
  *used = length;
  return value;
}

void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | c >> 18);
    *out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no sequence yields more units than it has bytes.
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    size_t used;
    const char32_t c = NextCodePoint(text, at, &used);
    at += used;
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give D83D and the
      // lower ten, 0x200, give DE00.
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    const char16_t c = text[at];
    if (IsHighSurrogate(c) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
      AppendUtf8(0x10000 + ((char32_t{c} - 0xD800) << 10) + (char32_t{text[at + 1]} - 0xDC00),
                 &out);
      ++at;
    } else {
      AppendUtf8(c, &out);  // a lone surrogate too
    }
  }
  return out;
}

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::wstring WideFromText(std::string_view text) {
  const std::u16string units = Utf16FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string TextFromWide(const wchar_t* text) {
  if (text == nullptr) return std::string();
  // Measures up to the first zero unit, so the pointer must be zero-terminated.
  const std::wstring_view wide(text);
  return Utf8FromUtf16(std::u16string(wide.begin(), wide.end()));
}

std::filesystem::path PathFromText(const std::string& text) {
  return std::filesystem::path(WideFromText(text));
}

std::string TextFromPath(const std::filesystem::path& path) {
  return TextFromWide(path.native().c_str());
}
#else
std::filesystem::path PathFromText(const std::string& text) { return std::filesystem::path(text); }

std::string TextFromPath(const std::filesystem::path& path) { return path.native(); }
#endif

}  // namespace kovahost
