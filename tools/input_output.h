// The tool's reading and writing: its input goes straight into one host
// string (no copy of a regular file's bytes on the way), its result out in
// one write, and file names appear in messages as a shell would take them.
#ifndef KOVA_TOOLS_INPUT_OUTPUT_H
#define KOVA_TOOLS_INPUT_OUTPUT_H

#include <stddef.h>

#include <string>
#include <string_view>

#include "quote_name.h"
#include "stand_in_host.h"

namespace kovatool {

// Reads all of `path` ("-": standard input) into one new host string of
// exactly its length. Null, with a message that names the file, when it
// cannot be read or holds more than a host string can (2147483647 bytes).
HostString ReadInputString(kovahost::StandInHost& host, const std::string& path,
                           std::string* error);

// Reads all of a file of at most `limit` bytes, for the module's headers.
bool ReadWholeFile(const std::string& path, size_t limit, std::string* bytes, std::string* error);

// Writes all `size` bytes to standard output, in binary mode, as few writes
// as the system allows. False, with the system's reason, on any failure.
bool WriteToStandardOutput(const char* bytes, size_t size, std::string* error);

}  // namespace kovatool

#endif
