// The rules `kovacodec --strict` holds a decoder's input to before the
// module sees it. The module's decoders accept anything; these say where an
// input first departs from the text its encoding defines, for people who
// want to know whether what they decode was well-formed.
//
// Line ends are CR LF, or LF alone as text files on Linux have them; a CR
// on its own is a fault everywhere.
#ifndef KOVA_TOOLS_WELL_FORMED_H
#define KOVA_TOOLS_WELL_FORMED_H

#include <stddef.h>

#include <optional>
#include <string>
#include <string_view>

namespace kovatool {

struct InputFault {
  size_t offset = 0;  // of the first byte at fault; the input's length for a fault at its end
  std::string what;   // e.g. "\"=\" not followed by two hexadecimal digits"
};

// Base64 (RFC 4648 alphabet): only the alphabet and line ends; "=" only to
// complete the last quantum, and then only line ends; the last quantum
// complete (padded), with the bits that its padding drops all zero, so that
// the text is the one encoding of its bytes.
std::optional<InputFault> FirstBase64Fault(std::string_view text);

// Quoted-printable: printable ASCII, space, tab and line ends only; every
// "=" followed by two hexadecimal digits (either case) or directly by a line
// end (a soft line break); no space or tab at the end of a line or of the
// data, where the decoder drops it; no line over 76 characters.
std::optional<InputFault> FirstQuotedPrintableFault(std::string_view text);

// URL component: every "%" followed by two hexadecimal digits, and every
// other byte one that may stand in a URL (RFC 3986's unreserved and reserved
// characters).
std::optional<InputFault> FirstUrlComponentFault(std::string_view text);

// The 1-based line and column (in bytes) of an offset; lines end at LF.
struct TextPosition {
  size_t line = 1;
  size_t column = 1;
};
TextPosition PositionOf(std::string_view text, size_t offset);

}  // namespace kovatool

#endif
