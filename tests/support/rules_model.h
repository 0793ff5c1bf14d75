// The codecs' rules, written out one byte at a time from the rules
// themselves and not from the codecs: what the tests and the fuzzers compare
// the module's results with. Plain functions over bytes, slow and obvious.
#ifndef KOVA_TESTS_SUPPORT_RULES_MODEL_H
#define KOVA_TESTS_SUPPORT_RULES_MODEL_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace kovarules {

// --- Byte classes ------------------------------------------------------------
// The 6-bit value of a Base64 character, or -1 for any other byte.
int Base64Value(char c);
// The 65 bytes URL-component encoding leaves as they are: letters, digits,
// "-", "." and "_".
bool IsUrlUnreserved(char c);
bool IsUpperHexDigit(char c);
bool IsSpaceOrTab(char c);

// --- Base64 --------------------------------------------------------------------
// Unbroken, padded Base64 of `bytes`.
std::string Base64Encode(std::string_view bytes);
// The same in lines of lineWrap rounded down to a multiple of 4 characters,
// each full line ended by CR LF (a full last line too); a width of 0 or less
// gives one unbroken line.
std::string Base64EncodeLines(std::string_view bytes, int32_t lineWrap);
// Alphabet characters before the first "=" (foreign bytes are skipped), and
// the bytes they stand for; the leftover bits of a last character fill none.
int32_t Base64CharacterCount(std::string_view text);
std::string Base64Decode(std::string_view text);

// --- Quoted-printable ------------------------------------------------------------
// Printable ASCII but "=" and "." as it is; only CR LF is a line break; a
// space or tab before a line break or the end escaped; soft breaks keep lines
// to 76 characters, and no escape starts at column 68 or later.
std::string QuotedPrintableEncode(std::string_view bytes);
// Soft breaks (=CR LF, =LF, =CR) out; an escape gives one byte, either case,
// a byte that is no hex digit, or a digit missing at the end, counting as 0; spaces and tabs that
// end a line or the data dropped.
std::string QuotedPrintableDecode(std::string_view text);

// --- URL component ---------------------------------------------------------------
// Every byte but the 65 unreserved as "%" and two upper-case digits.
std::string UrlComponentEncode(std::string_view bytes);
// "%" and the two bytes after it give one byte, whatever they hold: a byte
// that is no hex digit, or a digit missing at the end, counts as 0; "+"
// stays "+".
std::string UrlComponentDecode(std::string_view text);

}  // namespace kovarules

#endif
