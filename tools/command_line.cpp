/*
 * Turns the program's arguments into a CommandLine, guided by one table of options. The parser
 * sorts each argument into plain word, long option or group of short options, looks options up in
 * the table, fetches a value where the table asks for one and has Apply store it. The first error
 * sets the message and ends the parse with false, leaving in the CommandLine whatever was stored
 * before it.
 */
#include "command_line.h"

#include <string_view>

#include "quote_name.h"

namespace kovatool {

namespace {

struct OptionSpec {
  const char* name;  // long form, without "--"
  char letter;       // short form, or 0
  bool takesValue;
};

// Each name here needs its branch in Apply, or the option would be accepted without effect. A
// letter of 0 is never matched, as an argument cannot contain a zero byte.
constexpr OptionSpec kOptions[] = {
    {"arg", 'a', true},   {"module", 'm', true}, {"trace", 't', false}, {"checked", 0, false},
    {"strict", 0, false}, {"help", 'h', false},  {"version", 0, false},
};

void Apply(const OptionSpec& option, const std::string& value, CommandLine* line) {
  const std::string_view name = option.name;
  if (name == "arg") line->argument = value;
  if (name == "module") line->module = value;
  if (name == "trace") line->trace = true;
  if (name == "checked") line->checked = true;
  if (name == "strict") line->strict = true;
  if (name == "help") line->help = true;
  if (name == "version") line->version = true;
}

// The option a long name (or an unambiguous beginning of one) means.
const OptionSpec* FindLong(const std::string& name, std::string* error) {
  std::vector<const OptionSpec*> matches;
  for (const OptionSpec& option : kOptions) {
    const std::string_view full = option.name;
    // An exact name wins at once, even if it is also the beginning of a longer one.
    if (full == name) return &option;
    // An empty name, as in "--=x", would begin every option, so it is kept out and reported as
    // unknown.
    if (!name.empty() && full.substr(0, name.size()) == name) matches.push_back(&option);
  }
  if (matches.size() == 1) return matches[0];
  if (matches.empty()) {
    *error = "unknown option " + QuotedWord("--" + name) + " (see --help)";
    return nullptr;
  }
  std::string possible;
  for (const OptionSpec* option : matches) {
    possible += std::string(possible.empty() ? "" : ", ") + "--" + option->name;
  }
  *error = "option " + QuotedWord("--" + name) + " is ambiguous: " + possible;
  return nullptr;
}

const OptionSpec* FindShort(char letter) {
  for (const OptionSpec& option : kOptions) {
    if (option.letter == letter) return &option;
  }
  return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* line, std::string* error) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      line->words.push_back(word);  // "-" is a word: standard input
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word[1] == '-') {
      // The first "=" splits the word, so "--arg=a=b" gives the value "a=b", and "--arg=" gives an
      // empty value, not a missing one.
      const size_t equals = word.find('=');
      const std::string name =
          word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const OptionSpec* option = FindLong(name, error);
      if (option == nullptr) return false;
      std::string value;
      if (equals != std::string::npos) {
        if (!option->takesValue) {
          *error = "option '--" + std::string(option->name) + "' takes no value";
          return false;
        }
        value = word.substr(equals + 1);
      } else if (option->takesValue) {
        if (i + 1 >= argc) {
          *error = "option '--" + std::string(option->name) + "' needs a value (see --help)";
          return false;
        }
        // The next argument is taken whatever it looks like: after "--arg", even "--strict" is a
        // value.
        value = argv[++i];
      }
      Apply(*option, value, line);
      continue;
    }
    // Short options, any number together; one that takes a value takes the
    // rest of the word, or the next word.
    for (size_t k = 1; k < word.size(); ++k) {
      const OptionSpec* option = FindShort(word[k]);
      if (option == nullptr) {
        *error = "unknown option " + QuotedWord("-" + std::string(1, word[k])) + " (see --help)";
        return false;
      }
      if (!option->takesValue) {
        Apply(*option, "", line);
        continue;
      }
      std::string value;
      if (k + 1 < word.size()) {
        value = word.substr(k + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        *error = "option '-" + std::string(1, option->letter) + "' needs a value (see --help)";
        return false;
      }
      Apply(*option, value, line);
      break;
    }
  }
  return true;
}

}  // namespace kovatool
