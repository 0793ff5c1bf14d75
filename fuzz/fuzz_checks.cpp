#include "fuzz_checks.h"

#include <stdio.h>
#include <stdlib.h>

#include <vector>

#include "../tests/support/output_checks.h"
#include "../tests/support/printable.h"

namespace kovafuzz {
namespace {

// Never destroyed: libFuzzer ends the process from inside its loop.
kovahost::StandInHost* suiteHost = nullptr;
// Baseline for the leak check in Call, which expects the host to be back at exactly this count
// once both strings are released.
size_t liveStringsAtStart = 0;

// Inputs cut after a screenful, so a failure of a large input stays readable
// (the saved crash file has it all).
constexpr size_t kShown = 400;

}  // namespace

// Later calls return at once because the host pointer is already set. An empty KOVA_MODULE counts
// as unset and falls back to the built-in path.
void LoadModuleOnce() {
  if (suiteHost != nullptr) return;
  const char* fromEnvironment = getenv("KOVA_MODULE");
  const std::string path =
      fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : KOVA_MODULE_PATH;
  suiteHost = new kovahost::StandInHost();
  std::string error;
  if (!suiteHost->LoadModule(path, /*fresh=*/false, &error)) {
    fprintf(stderr, "cannot load module %s: %s\n", path.c_str(), error.c_str());
    abort();
  }
  // Taken after the load, so strings that loading itself leaves alive are not reported as leaks of
  // the first call.
  liveStringsAtStart = suiteHost->LiveStrings();
}

void Fail(std::string_view method, std::string_view rule, std::string_view input,
          std::string_view got, std::string_view expected) {
  // The views need not end in a zero byte, hence the explicit lengths. Input is cut for display,
  // but the size printed is the full one.
  fprintf(stderr, "\n*** %.*s: %.*s\n    input:    \"%s\" (%zu bytes)\n",
          static_cast<int>(method.size()), method.data(), static_cast<int>(rule.size()),
          rule.data(), Printable(input, kShown).c_str(), input.size());
  // An empty result is still printed when something was expected, so a decoder that returned
  // nothing shows as "" (0 bytes).
  if (!got.empty() || !expected.empty()) {
    fprintf(stderr, "    got:      \"%s\" (%zu bytes)\n", Printable(got, kShown).c_str(),
            got.size());
  }
  if (!expected.empty()) {
    fprintf(stderr, "    expected: \"%s\" (%zu bytes)\n", Printable(expected, kShown).c_str(),
            expected.size());
  }
  abort();
}

// The order matters: references, terminating byte and encoding are read while both strings are
// alive, then the bytes are copied out, then both strings are released, and only then are live
// strings and host errors looked at.
std::string Call(std::string_view method, std::string_view input,
                 std::optional<kovahost::Argument> second) {
  kovahost::StandInHost& host = *suiteHost;
  HostString data = host.NewString(input);
  if (data == nullptr) Fail(method, "the host could not make the input string", input);
  HostString result = nullptr;
  std::string error;
  if (!host.Invoke(method, data, second, &result, &error)) {
    Fail(method, "cannot be invoked: " + error, input);
  }
  if (result == nullptr) Fail(method, "null result for a non-null input", input);
  // This function still holds its own single reference to the input. A higher count means the
  // method kept one, a lower count that it released one it did not own.
  if (host.References(data) != 1) {
    Fail(method, "input left with " + std::to_string(host.References(data)) + " references", input);
  }
  if (host.References(result) != 1) {
    Fail(method, "result holds " + std::to_string(host.References(result)) + " references", input);
  }
  if (host.TerminatingByte(result) != 0) {
    Fail(method, "result's terminating byte is " + std::to_string(host.TerminatingByte(result)),
         input);
  }
  // The method's name decides the rule: a name starting with "Encode" must give US-ASCII. For
  // others, a missing or non-encoding second argument leaves the handle null, and TextEncodingCode
  // turns that into kEncodingNone.
  const bool encoder = method.substr(0, 6) == "Encode";
  const TextEncoding requested =
      second && second->kind == kovahost::Argument::Kind::Encoding ? second->encoding : nullptr;
  const uint32_t wanted =
      encoder ? kovahost::kEncodingUsAscii : kovahost::TextEncodingCode(requested);
  if (host.Encoding(result) != wanted) {
    Fail(method, "result's encoding is " + std::to_string(host.Encoding(result)), input);
  }
  // Copied into a string of its own, because the releases below may end the result's life while
  // the bytes are still needed for messages and the return value.
  std::string bytes = host.Bytes(result);
  host.Release(result);
  host.Release(data);
  if (host.LiveStrings() != liveStringsAtStart) {
    Fail(method,
         std::to_string(host.LiveStrings() - liveStringsAtStart) + " strings outlive the call",
         input, bytes);
  }
  // Read last, so that errors the host records during the two releases are caught as well.
  const std::vector<std::string> errors = host.Errors();
  if (!errors.empty()) Fail(method, "host error: " + errors.front(), input, bytes);
  return bytes;
}

// --- The encoders' results ------------------------------------------------------

void CheckBase64Text(std::string_view method, std::string_view input, int32_t lineWrap,
                     std::string_view text) {
  // The rule check goes first because it names the broken rule; the comparison with the model then
  // catches text that is well formed but wrong.
  const std::string problem = kovarules::Base64TextProblem(input, lineWrap, text);
  if (!problem.empty()) Fail(method, problem, input, text);
  const std::string model = kovarules::Base64EncodeLines(input, lineWrap);
  if (text != model) {
    Fail(method, "not the text the rules give (lineWrap " + std::to_string(lineWrap) + ")", input,
         text, model);
  }
}

void CheckQuotedPrintableText(std::string_view method, std::string_view input,
                              std::string_view text) {
  const std::string problem = kovarules::QuotedPrintableTextProblem(input, text);
  if (!problem.empty()) Fail(method, problem, input, text);
  const std::string model = kovarules::QuotedPrintableEncode(input);
  if (text != model) Fail(method, "not the text the rules give", input, text, model);
}

void CheckUrlText(std::string_view method, std::string_view input, std::string_view text) {
  const std::string problem = kovarules::UrlComponentTextProblem(input, text);
  if (!problem.empty()) Fail(method, problem, input, text);
  const std::string model = kovarules::UrlComponentEncode(input);
  if (text != model) Fail(method, "not the text the rules give", input, text, model);
}

void CheckDecoded(std::string_view method, std::string_view input, std::string_view bytes,
                  std::string_view model) {
  // Checked apart from the model, so the size limit holds even if the model itself gave too many
  // bytes.
  if (bytes.size() > input.size()) Fail(method, "more bytes out than in", input, bytes);
  if (bytes != model) Fail(method, "not the bytes the rules give", input, bytes, model);
}

void CheckRoundTrip(Codec codec, std::string_view bytes, std::optional<int32_t> lineWrap) {
  const char* const encoder = codec == Codec::Base64            ? "EncodeBase64"
                              : codec == Codec::QuotedPrintable ? "EncodeQuotedPrintable"
                                                                : "EncodeURLComponent";
  const char* const decoder = codec == Codec::Base64            ? "DecodeBase64"
                              : codec == Codec::QuotedPrintable ? "DecodeQuotedPrintable"
                                                                : "DecodeURLComponent";
  std::optional<kovahost::Argument> width;
  if (lineWrap) width = kovahost::Argument::Int(*lineWrap);
  const std::string text = Call(encoder, bytes, width);
  switch (codec) {
    case Codec::Base64:
      // The 76 only tells the check which width to expect; the call above passed no argument in
      // that case.
      CheckBase64Text(encoder, bytes, lineWrap.value_or(76), text);
      break;
    case Codec::QuotedPrintable:
      CheckQuotedPrintableText(encoder, bytes, text);
      break;
    case Codec::UrlComponent:
      CheckUrlText(encoder, bytes, text);
      break;
  }
  // Without a second argument, Call also requires the decoded string to carry no encoding.
  const std::string back = Call(decoder, text);
  if (back != bytes) {
    Fail(decoder, std::string("does not give back the input of ") + encoder, text, back, bytes);
  }
}

}  // namespace kovafuzz
