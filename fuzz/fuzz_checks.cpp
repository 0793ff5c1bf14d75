#include "fuzz_checks.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

namespace kovafuzz {
namespace {

// Never destroyed: libFuzzer ends the process from inside its loop.
kovahost::StandInHost* suiteHost = nullptr;
size_t liveStringsAtStart = 0;

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kUpperHex[] = "0123456789ABCDEF";

// Input bytes as C-escaped text, cut after a screenful so a failure of a
// large input stays readable (the saved crash file has it all).
std::string Printable(std::string_view bytes) {
  constexpr size_t kShown = 400;
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  if (bytes.size() > kShown) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Either case, as both decoders read them; any other byte counts as 0.
uint8_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return 0;
}

void AppendEscape(std::string* out, char lead, char byte) {
  const unsigned char b = static_cast<unsigned char>(byte);
  *out += lead;
  *out += kUpperHex[b >> 4];
  *out += kUpperHex[b & 0x0F];
}

// The 6-bit value of a Base64 character, or -1 for any other byte.
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsUrlMember(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

void LoadModuleOnce() {
  if (suiteHost != nullptr) return;
  const char* fromEnvironment = getenv("KOVA_MODULE");
  const std::string path =
      fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : KOVA_MODULE_PATH;
  suiteHost = new kovahost::StandInHost();
  std::string error;
  if (!suiteHost->LoadModule(path, /*fresh=*/false, &error)) {
    fprintf(stderr, "cannot load module %s: %s\n", path.c_str(), error.c_str());
    abort();
  }
  liveStringsAtStart = suiteHost->LiveStrings();
}

void Fail(std::string_view method, std::string_view rule, std::string_view input,
          std::string_view got, std::string_view expected) {
  fprintf(stderr, "\n*** %.*s: %.*s\n    input:    \"%s\" (%zu bytes)\n",
          static_cast<int>(method.size()), method.data(), static_cast<int>(rule.size()),
          rule.data(), Printable(input).c_str(), input.size());
  if (!got.empty() || !expected.empty()) {
    fprintf(stderr, "    got:      \"%s\" (%zu bytes)\n", Printable(got).c_str(), got.size());
  }
  if (!expected.empty()) {
    fprintf(stderr, "    expected: \"%s\" (%zu bytes)\n", Printable(expected).c_str(),
            expected.size());
  }
  abort();
}

std::string Call(std::string_view method, std::string_view input,
                 std::optional<kovahost::Argument> second) {
  kovahost::StandInHost& host = *suiteHost;
  HostString data = host.NewString(input);
  if (data == nullptr) Fail(method, "the host could not make the input string", input);
  HostString result = nullptr;
  std::string error;
  if (!host.Invoke(method, data, second, &result, &error)) {
    Fail(method, "cannot be invoked: " + error, input);
  }
  if (result == nullptr) Fail(method, "null result for a non-null input", input);
  if (host.References(data) != 1) {
    Fail(method, "input left with " + std::to_string(host.References(data)) + " references", input);
  }
  if (host.References(result) != 1) {
    Fail(method, "result holds " + std::to_string(host.References(result)) + " references", input);
  }
  if (host.TerminatingByte(result) != 0) {
    Fail(method, "result's terminating byte is " + std::to_string(host.TerminatingByte(result)),
         input);
  }
  const bool encoder = method.substr(0, 6) == "Encode";
  const TextEncoding requested =
      second && second->kind == kovahost::Argument::Kind::Encoding ? second->encoding : nullptr;
  const uint32_t wanted =
      encoder ? kovahost::kEncodingUsAscii : kovahost::TextEncodingCode(requested);
  if (host.Encoding(result) != wanted) {
    Fail(method, "result's encoding is " + std::to_string(host.Encoding(result)), input);
  }
  std::string bytes = host.Bytes(result);
  host.Release(result);
  host.Release(data);
  if (host.LiveStrings() != liveStringsAtStart) {
    Fail(method,
         std::to_string(host.LiveStrings() - liveStringsAtStart) + " strings outlive the call",
         input, bytes);
  }
  const std::vector<std::string> errors = host.Errors();
  if (!errors.empty()) Fail(method, "host error: " + errors.front(), input, bytes);
  return bytes;
}

// --- Models ------------------------------------------------------------------------

std::string ModelBase64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int held = 0;  // bits in `bits` not yet written
  for (char c : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(c);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out += kAlphabet[(bits >> held) & 0x3F];
    }
  }
  if (held > 0) out += kAlphabet[(bits << (6 - held)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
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

std::string ModelBase64Decode(std::string_view text) {
  std::string out;
  uint32_t bits = 0;
  int held = 0;
  for (char c : text) {
    if (c == '=') break;
    const int value = Base64Value(c);
    if (value < 0) continue;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  return out;  // leftover bits of the last character fill no byte
}

std::string ModelQuotedPrintableEncode(std::string_view bytes) {
  const size_t length = bytes.size();
  std::string out;
  int column = 0;
  for (size_t i = 0; i < length;) {
    const char b = bytes[i];
    const bool hasNext = i + 1 < length;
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
    } else if (IsBlank(b) && hasNext && bytes[i + 1] != kCr && bytes[i + 1] != kLf) {
      out += b;
      column += 1;
    } else {
      if (column >= 68) {
        out += "=\r\n";
        column = 0;
      }
      AppendEscape(&out, '=', b);
      column += 3;
    }
    ++i;
    if (column >= 75 && i < length) {
      out += "=\r\n";
      column = 0;
    }
  }
  return out;
}

std::string ModelQuotedPrintableDecode(std::string_view text) {
  const size_t length = text.size();
  std::string out;
  std::string held;  // spaces and tabs not yet written
  for (size_t i = 0; i < length;) {
    const char b = text[i];
    if (IsBlank(b)) {
      held += b;
      ++i;
    } else if (b == '=') {
      out += held;
      held.clear();
      const bool has1 = i + 1 < length;
      const bool has2 = i + 2 < length;
      if (has1 && text[i + 1] == kCr) {
        i += has2 && text[i + 2] == kLf ? 3 : 2;
      } else if (has1 && text[i + 1] == kLf) {
        i += 2;
      } else {
        const uint8_t high = has1 ? DigitValue(text[i + 1]) : 0;
        const uint8_t low = has2 ? DigitValue(text[i + 2]) : 0;
        out += static_cast<char>((high << 4) | low);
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

std::string ModelUrlEncode(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    if (IsUrlMember(c)) {
      out += c;
    } else {
      AppendEscape(&out, '%', c);
    }
  }
  return out;
}

std::string ModelUrlDecode(std::string_view text, bool* cutShort) {
  *cutShort = false;
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '%') {
      out += text[i++];
      continue;
    }
    if (text.size() - i < 3) {
      *cutShort = true;
      break;
    }
    out += static_cast<char>((DigitValue(text[i + 1]) << 4) | DigitValue(text[i + 2]));
    i += 3;
  }
  return out;
}

// --- Output rules ------------------------------------------------------------------

void CheckBase64Text(std::string_view method, std::string_view input, int32_t lineWrap,
                     std::string_view text) {
  const int64_t width = lineWrap & ~int32_t{3};
  const int64_t base = 4 * ((static_cast<int64_t>(input.size()) + 2) / 3);
  const int64_t wantLength = width > 0 ? base + 2 * (base / width) : base;
  const std::string context = " (lineWrap " + std::to_string(lineWrap) + ")";
  if (static_cast<int64_t>(text.size()) != wantLength) {
    Fail(method,
         "length " + std::to_string(text.size()) + ", want " + std::to_string(wantLength) + context,
         input, text);
  }
  std::string unbroken;
  unbroken.reserve(text.size());
  int64_t line = 0;  // characters on the current line
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCr) {
      if (width <= 0) Fail(method, "a line break with no line width" + context, input, text);
      if (i + 1 == text.size() || text[i + 1] != kLf) {
        Fail(method, "CR not followed by LF" + context, input, text);
      }
      if (line != width) {
        Fail(method, "a line of " + std::to_string(line) + " characters is broken" + context, input,
             text);
      }
      line = 0;
      ++i;
      continue;
    }
    if (Base64Value(c) < 0 && c != '=') {
      Fail(method, "a byte outside the alphabet, \"=\" and CR LF" + context, input, text);
    }
    if (width > 0 && line == width) {
      Fail(method, "a full line not followed by CR LF" + context, input, text);
    }
    unbroken += c;
    ++line;
  }
  const size_t firstPad = unbroken.find('=');
  const size_t pads = firstPad == std::string::npos ? 0 : unbroken.size() - firstPad;
  if (pads > 0 && unbroken.find_first_not_of('=', firstPad) != std::string::npos) {
    Fail(method, "\"=\" inside the text" + context, input, text);
  }
  if (pads != (3 - input.size() % 3) % 3) {
    Fail(method, std::to_string(pads) + " \"=\" for " + std::to_string(input.size()) + " bytes",
         input, text);
  }
  const std::string model = ModelBase64Encode(input);
  if (unbroken != model) {
    Fail(method, "the text without its line breaks is not the padded Base64 of the input", input,
         unbroken, model);
  }
}

void CheckQuotedPrintableText(std::string_view method, std::string_view input,
                              std::string_view text) {
  const size_t length = input.size();
  const size_t most = length == 0 ? 0 : 3 * length + 3 * ((length - 1) / 23);
  if (text.size() > most) {
    Fail(method, "longer than with every byte escaped: " + std::to_string(text.size()), input,
         text);
  }
  auto checkLine = [&](size_t start, size_t end) {
    if (end - start > 76) {
      Fail(method, "a line of " + std::to_string(end - start) + " characters", input, text);
    }
    if (end > start && IsBlank(text[end - 1])) {
      Fail(method, "a line ends in a space or tab", input, text);
    }
  };
  size_t lineStart = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == kCr) {
      if (i + 1 == text.size() || text[i + 1] != kLf) {
        Fail(method, "CR not followed by LF", input, text);
      }
      checkLine(lineStart, i);
      ++i;
      lineStart = i + 1;
      continue;
    }
    if (c == kLf) Fail(method, "LF without CR", input, text);
    if (!(u >= 0x21 && u <= 0x7E) && !IsBlank(c)) {
      Fail(method, "a byte that is not printable ASCII, space, tab or CR LF", input, text);
    }
    if (c == '=') {
      const bool softBreak = i + 2 < text.size() && text[i + 1] == kCr && text[i + 2] == kLf;
      const bool escape =
          i + 2 < text.size() && IsUpperHexDigit(text[i + 1]) && IsUpperHexDigit(text[i + 2]);
      if (!softBreak && !escape) {
        Fail(method, "\"=\" starts neither an upper-case escape nor a soft line break", input,
             text);
      }
    }
  }
  checkLine(lineStart, text.size());
  if (text.size() >= 3 && text.substr(text.size() - 3) == "=\r\n") {
    Fail(method, "the text ends with a soft line break", input, text);
  }
  const std::string model = ModelQuotedPrintableEncode(input);
  if (text != model) Fail(method, "not the text the rules give", input, text, model);
}

void CheckUrlText(std::string_view method, std::string_view input, std::string_view text) {
  size_t outside = 0;
  for (char c : input) outside += !IsUrlMember(c);
  if (text.size() != input.size() + 2 * outside) {
    Fail(method,
         "length " + std::to_string(text.size()) + ", want " +
             std::to_string(input.size() + 2 * outside),
         input, text);
  }
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsUrlMember(c)) continue;
    if (c != '%') {
      Fail(method, "a byte outside the 65 members, \"%\" and upper-case hex digits", input, text);
    }
    if (i + 2 >= text.size() || !IsUpperHexDigit(text[i + 1]) || !IsUpperHexDigit(text[i + 2])) {
      Fail(method, "\"%\" not followed by two upper-case hex digits", input, text);
    }
    i += 2;
  }
  const std::string model = ModelUrlEncode(input);
  if (text != model) Fail(method, "not the text the rules give", input, text, model);
}

}  // namespace kovafuzz
