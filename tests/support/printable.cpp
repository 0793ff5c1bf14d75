/*
 * Turns bytes into printable ASCII one at a time, doubling each backslash so that escapes in the
 * output can't be mistaken for input text.
 */
#include "printable.h"

#include <stdio.h>

std::string Printable(std::string_view bytes, size_t shown) {
  std::string out;
  for (size_t i = 0; i < bytes.size() && i < shown; ++i) {
    // Unsigned, or 0xFF could print as FFFFFFFF.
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
  if (bytes.size() > shown) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}
