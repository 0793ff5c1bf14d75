/*
 * Loads the module once into a shared host and wraps each method call in checks. A call notes the
 * host's string count and errors, makes the input, invokes the method, copies the result's bytes
 * out, releases both strings and compares with what it noted. Failed checks are recorded without
 * stopping the call, so the strings are still released.
 */
#include "module_test.h"

#include <stdio.h>
#include <stdlib.h>

#include <memory>

std::string ModulePath() {
  const char* fromEnvironment = getenv("KOVA_MODULE");
  return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                : KOVA_MODULE_PATH;
}

kovahost::StandInHost& SuiteHost() {
  // Built on first use and never deleted, so no host destructor runs at exit. A load failure
  // aborts, since no method could be called.
  static kovahost::StandInHost* host = [] {
    auto* created = new kovahost::StandInHost();
    std::string error;
    if (!created->LoadModule(ModulePath(), /*fresh=*/false, &error)) {
      fprintf(stderr, "cannot load module %s: %s\n", ModulePath().c_str(), error.c_str());
      abort();
    }
    return created;
  }();
  return *host;
}

std::string Repeat(std::string_view piece, int times) {
  std::string out;
  out.reserve(piece.size() * static_cast<size_t>(times));
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

std::optional<std::string> CallMethod(kovahost::StandInHost& host, std::string_view method,
                                      std::string_view input,
                                      std::optional<kovahost::Argument> second,
                                      const std::function<void(HostString data)>& beforeCall) {
  // Taken before the input exists: the host is shared, so only the difference across this call
  // counts.
  const size_t liveBefore = host.LiveStrings();
  const size_t errorsBefore = host.Errors().size();
  HostString data = host.NewString(input);
  if (beforeCall) beforeCall(data);
  HostString result = nullptr;
  std::string error;
  const bool invoked = host.Invoke(method, data, second, &result, &error);
  EXPECT_TRUE(invoked) << method << ": " << error;
  EXPECT_EQ(host.References(data), 1) << method << " left its input locked or over-released";

  std::optional<std::string> bytes;
  if (result != nullptr) {
    bytes = host.Bytes(result);
    EXPECT_EQ(host.References(result), 1) << method;
    EXPECT_EQ(host.TerminatingByte(result), 0) << method;
    // The name alone decides: a method not starting with "Encode" is held to the decoder's rule.
    const bool encoder = method.substr(0, 6) == "Encode";
    if (encoder) {
      EXPECT_EQ(host.Encoding(result), kovahost::kEncodingUsAscii) << method;
      // Encoders write ASCII only, so a byte left as poison shows here.
      for (unsigned char c : *bytes) {
        if (c >= 0x80) {
          ADD_FAILURE() << method << " left an unwritten or non-ASCII byte: " << Printable(*bytes);
          break;
        }
      }
    } else {
      const TextEncoding wanted =
          second && second->kind == kovahost::Argument::Kind::Encoding ? second->encoding : nullptr;
      EXPECT_EQ(host.Encoding(result), kovahost::TextEncodingCode(wanted)) << method;
    }
    host.Release(result);
  }
  host.Release(data);
  EXPECT_EQ(host.LiveStrings(), liveBefore) << method << " leaked a string";
  const std::vector<std::string> errors = host.Errors();
  // Starts past the errors of earlier calls, and runs after both releases so that errors they
  // raise are reported too.
  for (size_t i = errorsBefore; i < errors.size(); ++i) {
    ADD_FAILURE() << method << ": host error: " << errors[i];
  }
  return bytes;
}
