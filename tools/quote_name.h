// File names in messages, quoted as coreutils quotes them in its own
// messages (its shell-escape style, with ":" quoted too, so that
// "NAME: reason" splits at the right colon): a name a shell takes bare is
// shown as it is; any other is single-quoted, or double-quoted when it holds
// a single quote and nothing a shell expands in double quotes; a control
// byte, or a byte that is no part of a printable UTF-8 character, is written
// as $'\n' or $'\377' outside the quotes. Every result is one line that a
// shell reads back as the name's bytes.
#ifndef KOVA_TOOLS_QUOTE_NAME_H
#define KOVA_TOOLS_QUOTE_NAME_H

#include <string>
#include <string_view>

namespace kovatool {

// A file name as messages show it (coreutils: "base64: 'a b': No such file").
std::string QuotedName(std::string_view name);

// A word quoted even when it needs no quotes, for a message that marks the
// word with quotes ("extra operand 'x'").
std::string QuotedWord(std::string_view word);

// `message` with each occurrence of `name` shown as QuotedName shows it, for
// a reason that a library wrote with the raw name inside it.
std::string WithQuotedName(std::string message, std::string_view name);

}  // namespace kovatool

#endif
