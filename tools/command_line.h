// kovacodec's command line, in the conventions of the standard text tools:
// options before, between or after the words; "--" ends them; a value as
// "--arg=V", "--arg V", "-aV" or "-a V"; short flags together ("-ta0");
// long options by any unambiguous beginning ("--mod").
#ifndef KOVA_TOOLS_COMMAND_LINE_H
#define KOVA_TOOLS_COMMAND_LINE_H

#include <optional>
#include <string>
#include <vector>

namespace kovatool {

struct CommandLine {
  std::optional<std::string> module;    // -m, --module
  std::optional<std::string> argument;  // -a, --arg
  bool trace = false;                   // -t, --trace
  bool checked = false;                 // --checked
  bool strict = false;                  // --strict
  bool help = false;                    // -h, --help
  bool version = false;                 // --version
  std::vector<std::string> words;       // "list", or a method and at most one file
};

// False, with *error (one line, without the program's name), for a command
// line that does not parse. The words are not judged here.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error);

}  // namespace kovatool

#endif
