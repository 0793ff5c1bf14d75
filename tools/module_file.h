// What the tool knows about a module file before the system loader sees
// it. A truncated or foreign file handed to the loader can end the process
// with a signal (a mapping past the end of a file is a bus error on first
// touch), so the headers are checked against the file's size and against
// this tool's own architecture first.
#ifndef KOVA_TOOLS_MODULE_FILE_H
#define KOVA_TOOLS_MODULE_FILE_H

#include <stdint.h>

#include <string>
#include <string_view>

namespace kovatool {

// The kind of shared library a program can load.
struct ModuleTarget {
  enum class Format { Elf, Pe };
  Format format = Format::Elf;
  int bits = 64;          // 32 or 64
  uint16_t machine = 0;   // ELF e_machine or PE Machine; 0: any
  const char* name = "";  // "linux-x86_64", as the module's directories are named
};

// The target this tool was built for.
ModuleTarget ThisProgramsTarget();

// Empty when `image`, a whole file's bytes, is a complete shared library of
// `target`'s kind; otherwise why not, in a few words for one line.
std::string ModuleFileProblem(std::string_view image, const ModuleTarget& target);

// The release that the module's "@(#)kova-codecs <version>" marker names, or
// empty when the file has none.
std::string ModuleVersion(std::string_view image);

}  // namespace kovatool

#endif
