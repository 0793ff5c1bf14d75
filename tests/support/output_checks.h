// What every encoder result must look like, checked from the rules alone:
// its alphabet, its line lengths and breaks, its soft breaks and its length
// bounds. Each returns the first rule `text`, the result for `input`, breaks,
// or an empty string when it keeps them all. Whether the text is the very
// one the rules give is the models' to say (rules_model.h).
#ifndef KOVA_TESTS_SUPPORT_OUTPUT_CHECKS_H
#define KOVA_TESTS_SUPPORT_OUTPUT_CHECKS_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace kovarules {

// The exact length; lines of exactly the rounded width, each ended by CR LF,
// and a last line shorter or ended too; only alphabet characters, then
// padding, as much as the input's length asks for.
std::string Base64TextProblem(std::string_view input, int32_t lineWrap, std::string_view text);

// Printable ASCII, space, tab and CR LF only; no line over 76 characters or
// ending in a space or tab; every "=" an upper-case escape or a soft break,
// a soft-broken line holding 68 to 75 characters before its "="; no soft
// break at the very end; no longer than every byte escaped.
std::string QuotedPrintableTextProblem(std::string_view input, std::string_view text);

// The 65 unreserved bytes and escapes of "%" and two upper-case digits only,
// two bytes more than the input's for each byte it escapes.
std::string UrlComponentTextProblem(std::string_view input, std::string_view text);

}  // namespace kovarules

#endif
