// The tool's reading and writing: its input goes straight into one host
// string (no copy of its bytes on the way, a pipe's included), its result
// out in one write, and file names appear in messages as a shell would take
// them, on a Windows console as the user typed them.
#ifndef KOVA_TOOLS_INPUT_OUTPUT_H
#define KOVA_TOOLS_INPUT_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <string_view>

#include "quote_name.h"
#include "stand_in_host.h"

namespace kovatool {

// Reads all of `path` ("-": standard input) into one new host string of
// exactly its length: a regular file at the size the system gives, any
// other (a pipe, a terminal, /proc, a file that grows) to its end. Null,
// with a message that names the file, when it cannot be read or holds more
// than a host string can (2147483647 bytes). `path` is UTF-8 on Windows.
HostString ReadInputString(kovahost::StandInHost& host, const std::string& path,
                           std::string* error);

// Reads the open file `fd` to its end into one new host string of exactly
// its length, where the system said it holds `expected` bytes (0 when it
// does not know: a pipe, a file under /proc). The file may hold more (it
// grew while it was read) or fewer; `shown` names it in messages.
HostString ReadFileToEnd(kovahost::StandInHost& host, int fd, uint64_t expected,
                         const std::string& shown, std::string* error);

// Reads all of a file of at most `limit` bytes, for the module's headers.
bool ReadWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// Writes UTF-8 text (a message, a line naming a file) to `stream`: on a
// Windows console as its characters, elsewhere as its bytes. False when the
// console refuses it; a stream's own failures show in ferror().
bool WriteText(FILE* stream, std::string_view text);

// Writes all `size` bytes to standard output, in binary mode, as few writes
// as the system allows. False, with the system's reason, on any failure.
bool WriteToStandardOutput(const char* bytes, size_t size, std::string* error);

}  // namespace kovatool

#endif
