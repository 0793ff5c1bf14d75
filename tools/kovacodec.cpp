// kovacodec: calls the codec module's methods from the command line, through
// the stand-in host, as a host program would.
//
//   kovacodec [OPTION]... list
//   kovacodec [OPTION]... METHOD [FILE]
//
// The result's raw bytes go to standard output; an error is one line on
// standard error with a non-zero exit, and then nothing is written.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "command_line.h"
#include "input_output.h"
#include "module_file.h"
#include "module_search.h"
#include "quote_name.h"
#include "stand_in_host.h"
#include "well_formed.h"

#ifndef KOVA_VERSION
#error "KOVA_VERSION names the release"
#endif

namespace {

using kovatool::QuotedName;
using kovatool::QuotedWord;

constexpr int kFailure = 1;  // the input, the module or an output failed
constexpr int kUsage = 2;    // the command line is wrong

// A module file is a few hundred kilobytes; a larger one is not ours.
constexpr size_t kLargestModuleFile = size_t{256} << 20;

// Printed with fputs, so a percent sign here would be plain text. The names and exit statuses are
// written out by hand: a new method, encoding or option must be added here as well, and the
// statuses must agree with kFailure and kUsage.
const char kHelp[] =
    "Usage: kovacodec [OPTION]... list\n"
    "  or:  kovacodec [OPTION]... METHOD [FILE]\n"
    "Call METHOD of the kova-codecs module on the bytes of FILE and write the raw\n"
    "result to standard output; \"list\" prints the methods' declarations.\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Methods: EncodeBase64, DecodeBase64, EncodeQuotedPrintable,\n"
    "DecodeQuotedPrintable, EncodeURLComponent, DecodeURLComponent (any case).\n"
    "\n"
    "  -a, --arg=VALUE     the method's second argument, typed by its declaration:\n"
    "                        lineWrap, an integer (EncodeBase64; default 76, and\n"
    "                        below 4 no line breaks); encoding, a name (decoders;\n"
    "                        default nil): UTF-8 or UTF8, ISO-8859-1, Latin1 or\n"
    "                        ISO-Latin-1, US-ASCII or ASCII, Windows-1252, CP1252\n"
    "                        or WindowsLatin1 (in any case), or nil\n"
    "      --strict        before decoding, check that the input is well-formed\n"
    "                        by its encoding's rules; at the first fault print\n"
    "                        FILE:LINE:COLUMN and what is wrong, and decode nothing\n"
    "  -m, --module=FILE   the module to load; without it, $KOVA_MODULE, else the\n"
    "                        module beside this program, else in ../lib from it,\n"
    "                        else the one its build tree made\n"
    "      --checked       give the module the stand-in host's checked strings\n"
    "                        (each its own mapping, ending at a guard page and\n"
    "                        filled with poison bytes): slower, for testing\n"
    "  -t, --trace         print every host-service call to standard error\n"
    "  -h, --help          display this help and exit\n"
    "      --version       print the versions of this program and of the module\n"
    "                        it would load, and exit\n"
    "\n"
    "--  ends the options: a later word that begins with - is a method or a FILE.\n"
    "\n"
    "Exit status:\n"
    "  0  the result was written\n"
    "  1  the input, the module or an output failed: a file that cannot be read,\n"
    "       input over 2147483647 bytes, no module or one that does not load,\n"
    "       a --strict fault, a null result, a module that broke the host's\n"
    "       rules on strings, a failed write\n"
    "  2  the command line is wrong: an unknown option, method or argument,\n"
    "       a missing value, extra words\n"
    "\n"
    "More in README.md and, on Linux, in the manual, kovacodec(1).\n";

// Hands the status back so that a caller can report and leave in one step, as in "return
// Fail(error, kUsage)". The program's name is added here, which is why messages built elsewhere
// come without it.
int Fail(const std::string& message, int status) {
  fprintf(stderr, "kovacodec: %s\n", message.c_str());
  return status;
}

// What a text output's stream made of it: a write that failed at any point
// (a full disk, a closed pipe) fails the run.
int FinishTextOutput() {
  // Short output may sit in stdio's buffer until this flush, so a full disk can show up only here.
  // ferror() covers the other case: an earlier write that failed although the last flush went
  // through.
  if (fflush(stdout) != 0 || ferror(stdout)) {
    return Fail(std::string("write error: ") + strerror(errno), kFailure);
  }
  return 0;
}

// Whether this program can load the module file, judged from its bytes
// before the system loader sees it.
bool CheckModuleFile(const std::string& path, std::string* error) {
  std::string image;
  // ReadWholeFile has already filled *error when it returns false, including for a file over the
  // 256 MiB limit.
  if (!kovatool::ReadWholeFile(path, kLargestModuleFile, &image, error)) return false;
  *error = kovatool::ModuleFileProblem(image, kovatool::ThisProgramsTarget());
  // An empty problem text means that nothing was found against the module.
  return error->empty();
}

// A module that is missing or unreadable becomes part of the printed answer, not a failure: the
// exit status depends on the output alone. The module is never loaded; its release is read from
// its bytes, so even one built for another system can be named.
int PrintVersion(const kovatool::CommandLine& line) {
  printf("kovacodec (kova-codecs) %s\n", KOVA_VERSION);
  std::string path;
  std::string error;
  std::string image;
  if (!kovatool::ChooseModule(line.module, &path, &error)) {
    printf("module: %s\n", error.c_str());
  } else if (!kovatool::ReadWholeFile(path, kLargestModuleFile, &image, &error)) {
    printf("module %s: %s\n", QuotedName(path).c_str(), error.c_str());
  } else {
    const std::string version = kovatool::ModuleVersion(image);
    // The joined string is a temporary that lives until printf returns. Its c_str() can be passed
    // directly like this, but would dangle if it were first stored in a pointer.
    printf("module %s: %s\n", QuotedName(path).c_str(),
           version.empty() ? "no release marker (built before releases were numbered)"
                           : ("kova-codecs " + version).c_str());
  }
  return FinishTextOutput();
}

// Letter case is ignored, so "decodebase64" finds DecodeBase64. Callers go on with the name in the
// returned entry, not with the word as typed. Null when no method matches.
const kovahost::RegisteredMethod* FindMethod(const kovahost::StandInHost& host,
                                             const std::string& name) {
  for (const kovahost::RegisteredMethod& method : host.Methods()) {
    if (strcasecmp(method.name.c_str(), name.c_str()) == 0) return &method;
  }
  return nullptr;
}

// Each name but the first brings its own ", " in front, so the list needs no trimming. A module
// that registered nothing gives "none", which keeps the error message readable.
std::string KnownMethods(const kovahost::StandInHost& host) {
  std::string known;
  for (const kovahost::RegisteredMethod& method : host.Methods()) {
    known += (known.empty() ? "" : ", ") + method.name;
  }
  return known.empty() ? "none" : known;
}

// The second argument typed by the method's declaration.
bool ParseArgument(const kovahost::RegisteredMethod& method, const std::string& text,
                   kovahost::Argument* argument, std::string* error) {
  // Parameter 0 is the input string, so the argument from the command line belongs to parameter 1.
  // This test also makes the index below valid.
  if (method.parameters.size() < 2) {
    *error = method.name + " takes no second argument";
    return false;
  }
  const kovahost::Parameter& parameter = method.parameters[1];
  switch (parameter.type) {
    case kovahost::ParamType::Integer: {
      // strtoll sets errno on overflow but does not clear it on success, so a value left by an
      // earlier call would look like a bad number.
      errno = 0;
      char* end = nullptr;
      const long long value = strtoll(text.c_str(), &end, 10);
      // Each test stops a different input: "" would otherwise parse as 0, "76x" leaves end at the
      // x, a number of thirty digits sets errno, and 2147483648 fits a long long but not the
      // int32_t it is cast to below.
      if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        *error = method.name + ": " + parameter.name + " must be a 32-bit integer, not " +
                 QuotedWord(text);
        return false;
      }
      *argument = kovahost::Argument::Int(static_cast<int32_t>(value));
      return true;
    }
    case kovahost::ParamType::TextEncoding: {
      // Tested before the lookup because a null encoding has two meanings here: asked for by name
      // it is a valid argument, while from FindTextEncoding it means an unknown name.
      if (strcasecmp(text.c_str(), "nil") == 0) {
        *argument = kovahost::Argument::Enc(nullptr);
        return true;
      }
      const TextEncoding encoding = kovahost::FindTextEncoding(text);
      if (encoding == nullptr) {
        // Every name is followed by ", ", and the message then closes the list with "nil", which
        // is accepted too but handled above.
        std::string known;
        for (const std::string& name : kovahost::TextEncodingNames()) known += name + ", ";
        *error =
            method.name + ": unknown encoding " + QuotedWord(text) + "; known: " + known + "nil";
        return false;
      }
      *argument = kovahost::Argument::Enc(encoding);
      return true;
    }
    // Reached when the second parameter has a type that has no textual form here; the message
    // shows the type as the declaration spells it.
    default:
      *error =
          method.name + ": cannot pass a value for " + parameter.name + " as " + parameter.typeText;
      return false;
  }
}

// The well-formedness rules of each decoder's input.
struct StrictRule {
  const char* method;
  // Takes the whole input and gives its first fault, with an offset and a description, or nothing
  // when the input is well-formed.
  std::optional<kovatool::InputFault> (*firstFault)(std::string_view);
};
// A decoder added here becomes acceptable to --strict at once, but the message in CheckWords and
// the help text spell the three names separately and need the same change.
constexpr StrictRule kStrictRules[] = {
    {"DecodeBase64", kovatool::FirstBase64Fault},
    {"DecodeQuotedPrintable", kovatool::FirstQuotedPrintableFault},
    {"DecodeURLComponent", kovatool::FirstUrlComponentFault},
};

// Null means that --strict has no rule for the method. CheckWords refuses the command line on
// that, so main can use the result without testing it.
const StrictRule* StrictRuleOf(const std::string& method) {
  for (const StrictRule& rule : kStrictRules) {
    if (strcasecmp(rule.method, method.c_str()) == 0) return &rule;
  }
  return nullptr;
}

// Goes to standard error, which keeps the result's bytes on standard output unmixed.
void PrintTrace(const kovahost::StandInHost& host) {
  for (const std::string& line : host.Trace()) fprintf(stderr, "trace: %s\n", line.c_str());
}

// Checks the words against what the command takes.
bool CheckWords(const kovatool::CommandLine& line, std::string* error) {
  // These checks need only the command line and the rule table, so they run before a module is
  // chosen or loaded. Whether a method exists is decided later, from what the module registers.
  if (line.words.empty()) {
    *error = "expected 'list' or a method name and at most one file (see --help)";
    return false;
  }
  // Unlike method names, "list" must match exactly: "LIST" is taken for a method name and looked
  // up as one.
  const bool list = line.words[0] == "list";
  // Doubles as the index of the first surplus word: for "list a" it is 1, the "a"; for
  // "EncodeBase64 f g" it is 2, the "g".
  const size_t most = list ? 1 : 2;
  if (line.words.size() > most) {
    *error = "extra operand " + QuotedWord(line.words[most]) + " (see --help)";
    return false;
  }
  if (list && line.argument) {
    *error = "list takes no --arg";
    return false;
  }
  if (line.strict && (list || StrictRuleOf(line.words[0]) == nullptr)) {
    *error =
        "--strict checks a decoder's input: DecodeBase64, DecodeQuotedPrintable or "
        "DecodeURLComponent";
    return false;
  }
  return true;
}

}  // namespace

// Works from cheap checks to costly ones: the command line, the module's bytes, loading, the
// method and its argument, and only then the input. A mistyped option or argument is thus reported
// without waiting on standard input. The result is written last, after the checks on the call.
int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes as on every other platform: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  kovatool::CommandLine line;
  std::string error;
  if (!kovatool::ParseCommandLine(argc, argv, &line, &error)) return Fail(error, kUsage);
  // Help and version are answered before the words are checked, so they work with any words beside
  // them. Help does not need a module either.
  if (line.help) {
    fputs(kHelp, stdout);
    return FinishTextOutput();
  }
  if (line.version) return PrintVersion(line);
  if (!CheckWords(line, &error)) return Fail(error, kUsage);

  std::string module;
  if (!kovatool::ChooseModule(line.module, &module, &error)) return Fail(error, kFailure);
  // Looking at the bytes first gives a precise reason, such as a module of another architecture,
  // where the system loader's own message may be vague.
  if (!CheckModuleFile(module, &error)) {
    return Fail("cannot load module " + QuotedName(module) + ": " + error, kFailure);
  }
  // A bare file name means the file here, not a search of the library path.
  std::error_code pathError;
  // This overload reports failure through pathError instead of throwing; the path is then passed
  // to the host as it was given.
  const std::string absolute = std::filesystem::absolute(module, pathError).string();

  kovahost::StandInHost host;
  host.SetCheckedStrings(line.checked);
  // Input and result are filled once each: large pages spare a page fault
  // per 4 KiB of them.
  host.SetLargePages(true);
  // Switched on before the module loads, so that a failed load still has a trace to print.
  host.SetTracing(line.trace);
  if (!host.LoadModule(pathError ? module : absolute, /*fresh=*/false, &error)) {
    if (line.trace) PrintTrace(host);
    // The loader's reason may name the file again, as it was passed.
    error = kovatool::WithQuotedName(error, pathError ? module : absolute);
    return Fail("cannot load module " + QuotedName(module) + ": " + error, kFailure);
  }

  const std::string& command = line.words[0];
  if (command == "list") {
    if (line.trace) PrintTrace(host);
    for (const kovahost::RegisteredMethod& method : host.Methods()) {
      printf("%s\n", method.declaration.c_str());
    }
    // The list went through stdio and must be flushed and checked. A method's result takes another
    // way: WriteToStandardOutput writes straight to the descriptor and reports its own failures.
    return FinishTextOutput();
  }

  const kovahost::RegisteredMethod* method = FindMethod(host, command);
  if (method == nullptr) {
    return Fail("unknown method " + QuotedWord(command) + "; known: " + KnownMethods(host), kUsage);
  }
  // Stays empty without --arg, which keeps "no argument given" distinct from an explicit "nil" or
  // 0.
  std::optional<kovahost::Argument> second;
  if (line.argument) {
    kovahost::Argument argument{};
    if (!ParseArgument(*method, *line.argument, &argument, &error)) return Fail(error, kUsage);
    second = argument;
  }

  const std::string file = line.words.size() > 1 ? line.words[1] : "-";
  HostString data = kovatool::ReadInputString(host, file, &error);
  if (data == nullptr) return Fail(error, kFailure);

  if (line.strict) {
    // A view into data's own bytes, not a copy: the line and column must be worked out before data
    // is released.
    const std::string_view input = host.View(data);
    // The rule cannot be null here: CheckWords found one for the typed word, and method->name
    // equals that word except for case.
    if (const auto fault = StrictRuleOf(method->name)->firstFault(input)) {
      const kovatool::TextPosition at = kovatool::PositionOf(input, fault->offset);
      host.Release(data);
      return Fail(QuotedName(file) + ":" + std::to_string(at.line) + ":" +
                      std::to_string(at.column) + ": " + fault->what,
                  kFailure);
    }
  }

  HostString result = nullptr;
  const bool invoked = host.Invoke(method->name, data, second, &result, &error);
  // The host notes a string handled against its rules and lets the module
  // go on; what the module returns after that is no result to pass on.
  const std::vector<std::string> broken = host.Errors();
  // Printed before the outcome is judged, so that a call that failed or returned null can be
  // traced as well.
  if (line.trace) PrintTrace(host);
  // Comes before the tests of invoked and result, since a broken rule makes both of them
  // meaningless.
  if (!broken.empty()) {
    return Fail(method->name + " broke the host's rules: " + broken.front(), kFailure);
  }
  host.Release(data);
  if (!invoked) return Fail(error, kUsage);
  // Null is a failure, but an empty string is not: it has a length of 0, so nothing is written and
  // the run succeeds.
  if (result == nullptr) {
    return Fail(method->name +
                    " returned null: the result would be longer than a host string holds "
                    "(2147483647 bytes), or there was no memory for it",
                kFailure);
  }
  const std::string_view bytes = host.View(result);
  const bool written = kovatool::WriteToStandardOutput(bytes.data(), bytes.size(), &error);
  // The view above points into result, so it is released only after the write, and before the test
  // so that both outcomes release it.
  host.Release(result);
  if (!written) return Fail("write error: " + error, kFailure);
  return 0;
}
