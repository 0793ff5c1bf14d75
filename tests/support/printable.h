// Bytes shown as C-escaped text, so that a failure's input is readable.
#ifndef KOVA_TESTS_SUPPORT_PRINTABLE_H
#define KOVA_TESTS_SUPPORT_PRINTABLE_H

#include <stddef.h>

#include <string>
#include <string_view>

// Past `shown` bytes the text is cut, with the full length said.
std::string Printable(std::string_view bytes, size_t shown = std::string_view::npos);

#endif
