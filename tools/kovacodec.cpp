// kovacodec: calls the codec module's methods from the command line, through
// the stand-in host, as a host program would.
//
//   kovacodec [options] list
//   kovacodec [options] METHOD [FILE]
//
// The result's raw bytes go to standard output; errors are one line on
// standard error with a non-zero exit, and then nothing is written.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <strings.h>
#endif

#include "stand_in_host.h"

namespace {

constexpr long long kMaxInput = 2147483647;  // a host string's longest byte length

const char kUsage[] =
    "usage: kovacodec [options] list\n"
    "       kovacodec [options] METHOD [FILE]\n"
    "\n"
    "Calls METHOD of the codec module on FILE (standard input when FILE is absent\n"
    "or \"-\") and writes the raw result to standard output; \"list\" prints the\n"
    "module's registered declarations.\n"
    "\n"
    "options:\n"
    "  -a, --arg VALUE     the method's second argument, as its declaration types it:\n"
    "                      an integer for lineWrap, an encoding name (UTF-8,\n"
    "                      ISO-8859-1, US-ASCII, nil) for encoding; the declared\n"
    "                      default when absent\n"
    "  -m, --module PATH   the module to load (default: $KOVA_MODULE, or the one\n"
    "                      built for this machine)\n"
    "  -t, --trace         print every host-service call of the run to standard error\n"
    "  -h, --help          show this help\n";

int Fail(const std::string& message, int status = 1) {
  fprintf(stderr, "kovacodec: %s\n", message.c_str());
  return status;
}

struct Options {
  std::string module;
  std::optional<std::string> argument;
  bool trace = false;
  std::vector<std::string> words;
};

bool ParseOptions(int argc, char** argv, Options* options, std::string* error) {
  const char* fromEnvironment = getenv("KOVA_MODULE");
  options->module = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                           : KOVA_DEFAULT_MODULE;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        *error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (word == "-h" || word == "--help") {
      fputs(kUsage, stdout);
      exit(0);
    } else if (word == "-t" || word == "--trace") {
      options->trace = true;
    } else if (word == "-m" || word == "--module") {
      const char* v = value("--module");
      if (v == nullptr) return false;
      options->module = v;
    } else if (word == "-a" || word == "--arg") {
      const char* v = value("--arg");
      if (v == nullptr) return false;
      options->argument = v;
    } else if (word.size() > 1 && word[0] == '-' && word != "-") {
      *error = "unknown option '" + word + "' (see --help)";
      return false;
    } else {
      options->words.push_back(word);
    }
  }
  if (options->words.empty() || options->words.size() > 2) {
    *error = "expected 'list' or a method name and at most one file (see --help)";
    return false;
  }
  return true;
}

// Reads all of a file, or standard input, refusing more than a host string
// can hold.
bool ReadInput(const std::string& path, std::string* bytes, std::string* error) {
  const bool fromStdin = path.empty() || path == "-";
  const std::string name = fromStdin ? "standard input" : "'" + path + "'";
  const std::string tooLong =
      name + " is longer than 2147483647 bytes, the most a host string holds";
  // A regular file's size is known before it is opened or read.
  std::error_code sizeError;
  const uintmax_t size = fromStdin ? 0 : std::filesystem::file_size(path, sizeError);
  if (!fromStdin && !sizeError && size > static_cast<uintmax_t>(kMaxInput)) {
    *error = tooLong;
    return false;
  }
  FILE* file = fromStdin ? stdin : fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = "cannot read " + name + ": " + strerror(errno);
    return false;
  }
#if defined(_WIN32)
  if (fromStdin) _setmode(_fileno(stdin), _O_BINARY);
#endif
  bool ok = true;
  try {
    char chunk[1 << 16];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
      if (static_cast<long long>(bytes->size() + got) > kMaxInput) {
        *error = tooLong;
        ok = false;
        break;
      }
      bytes->append(chunk, got);
    }
    if (ok && ferror(file)) {
      *error = "cannot read " + name + ": " + strerror(errno);
      ok = false;
    }
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to hold " + name;
    ok = false;
  }
  if (!fromStdin) fclose(file);
  return ok;
}

std::string KnownMethods(const kovahost::StandInHost& host) {
  std::string known;
  for (const kovahost::RegisteredMethod& method : host.Methods()) {
    known += (known.empty() ? "" : ", ") + method.name;
  }
  return known.empty() ? "none" : known;
}

const kovahost::RegisteredMethod* FindMethod(const kovahost::StandInHost& host,
                                             const std::string& name) {
  for (const kovahost::RegisteredMethod& method : host.Methods()) {
    if (strcasecmp(method.name.c_str(), name.c_str()) == 0) return &method;
  }
  return nullptr;
}

// The second argument typed by the method's declaration.
bool ParseArgument(const kovahost::RegisteredMethod& method, const std::string& text,
                   kovahost::Argument* argument, std::string* error) {
  if (method.parameters.size() < 2) {
    *error = method.name + " takes no second argument";
    return false;
  }
  const kovahost::Parameter& parameter = method.parameters[1];
  switch (parameter.type) {
    case kovahost::ParamType::Integer: {
      errno = 0;
      char* end = nullptr;
      const long long value = strtoll(text.c_str(), &end, 10);
      if (text.empty() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX) {
        *error =
            method.name + ": " + parameter.name + " must be a 32-bit integer, not '" + text + "'";
        return false;
      }
      *argument = kovahost::Argument::Int(static_cast<int32_t>(value));
      return true;
    }
    case kovahost::ParamType::TextEncoding: {
      if (strcasecmp(text.c_str(), "nil") == 0) {
        *argument = kovahost::Argument::Enc(nullptr);
        return true;
      }
      const TextEncoding encoding = kovahost::FindTextEncoding(text);
      if (encoding == nullptr) {
        std::string known;
        for (const std::string& name : kovahost::TextEncodingNames()) known += name + ", ";
        *error = method.name + ": unknown encoding '" + text + "'; known: " + known + "nil";
        return false;
      }
      *argument = kovahost::Argument::Enc(encoding);
      return true;
    }
    default:
      *error =
          method.name + ": cannot pass a value for " + parameter.name + " as " + parameter.typeText;
      return false;
  }
}

void PrintTrace(const kovahost::StandInHost& host) {
  for (const std::string& line : host.Trace()) fprintf(stderr, "trace: %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
  // The same bytes as on every other platform: no CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return Fail(error, 2);

  // A bare file name means the file here, not a search of the library path.
  std::error_code pathError;
  if (std::filesystem::exists(options.module, pathError)) {
    options.module = std::filesystem::absolute(options.module, pathError).string();
  }

  kovahost::StandInHost host;
  host.SetTracing(options.trace);
  if (!host.LoadModule(options.module, /*fresh=*/false, &error)) {
    if (options.trace) PrintTrace(host);
    return Fail("cannot load module '" + options.module + "': " + error);
  }

  const std::string& command = options.words[0];
  if (command == "list") {
    if (options.trace) PrintTrace(host);
    for (const kovahost::RegisteredMethod& method : host.Methods()) {
      printf("%s\n", method.declaration.c_str());
    }
    return 0;
  }

  const kovahost::RegisteredMethod* method = FindMethod(host, command);
  if (method == nullptr) {
    return Fail("unknown method '" + command + "'; known: " + KnownMethods(host), 2);
  }
  std::optional<kovahost::Argument> second;
  if (options.argument) {
    kovahost::Argument argument{};
    if (!ParseArgument(*method, *options.argument, &argument, &error)) return Fail(error, 2);
    second = argument;
  }

  std::string input;
  if (!ReadInput(options.words.size() > 1 ? options.words[1] : "", &input, &error)) {
    return Fail(error);
  }

  HostString data = host.NewString(input);
  HostString result = nullptr;
  const bool invoked = host.Invoke(method->name, data, second, &result, &error);
  host.Release(data);
  if (options.trace) PrintTrace(host);
  if (!invoked) return Fail(error, 2);
  if (result == nullptr) {
    return Fail(method->name + " returned null: the result would be too long for a host string");
  }
  const std::string bytes = host.Bytes(result);
  host.Release(result);

  if (fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || fflush(stdout) != 0) {
    return Fail(std::string("cannot write the result: ") + strerror(errno));
  }
  return 0;
}
