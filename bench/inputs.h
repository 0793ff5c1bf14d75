// The inputs the benchmark feeds each method: made from a fixed seed, so
// every run and every target sees the same bytes.
#ifndef KOVA_BENCH_INPUTS_H
#define KOVA_BENCH_INPUTS_H

#include <stddef.h>

#include <string>

namespace kovabench {

enum class InputKind {
  RandomBytes,
  Text,             // English-like prose, CR LF lines, a few UTF-8 words
  MailText,         // prose dense with UTF-8 letters, "=", "." and "%"
  Base64Unwrapped,  // our encoder's output, one line
  Base64Wrapped,    // our encoder's output, CR LF after every 76 characters
  QuotedPrintableOfText,
  QuotedPrintableOfRandom,
  QuotedPrintableOfMail,
  UrlEncodedText,
  UrlEncodedRandom,
  UrlEncodedMail,
};

const char* InputKindName(InputKind kind);

// Exactly `size` bytes of that kind. Encoded kinds are cut from a longer
// encoding, so they may end inside a line or an escape, as a chunk of a
// stream would.
std::string MakeInput(InputKind kind, size_t size);

}  // namespace kovabench

#endif
