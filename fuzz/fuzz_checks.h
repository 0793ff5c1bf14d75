// What the six fuzzers share: the real module loaded once into a stand-in
// host, a call through that host that checks everything a call must leave
// behind, and the encoders' results held against the rules (the checks and
// models the tests use too, in tests/support). Any broken rule stops
// the run with a message and abort(), which libFuzzer reports as a crash
// and saves the input for.
#ifndef KOVA_FUZZ_FUZZ_CHECKS_H
#define KOVA_FUZZ_FUZZ_CHECKS_H

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <string>
#include <string_view>

#include "../tests/support/rules_model.h"
#include "stand_in_host.h"

namespace kovafuzz {

// Loads $KOVA_MODULE, or the module built in the same tree, into the
// process-wide host; aborts if that fails. For LLVMFuzzerInitialize.
void LoadModuleOnce();

// Prints what failed (the method, the rule, the input, what came back) and
// aborts.
[[noreturn]] void Fail(std::string_view method, std::string_view rule, std::string_view input,
                       std::string_view got = {}, std::string_view expected = {});

// Calls `method` on `input` by name through the host and checks that the
// result is non-null, holds one reference and has its terminating zero byte,
// carries US-ASCII (encoders) or the requested encoding (decoders), that the
// input's references are as before, that no string outlives the call and
// that the host saw nothing wrong. Returns the result's bytes.
std::string Call(std::string_view method, std::string_view input,
                 std::optional<kovahost::Argument> second = std::nullopt);

// --- The encoders' results ----------------------------------------------------
// Each checks that `text`, the encoder's result for `input`, is well formed
// and is the text the rules give, and fails with `method` named.
void CheckBase64Text(std::string_view method, std::string_view input, int32_t lineWrap,
                     std::string_view text);
void CheckQuotedPrintableText(std::string_view method, std::string_view input,
                              std::string_view text);
void CheckUrlText(std::string_view method, std::string_view input, std::string_view text);

// Fails, with `method` named, unless `bytes`, the decoder's result for
// `input`, is `model`, the bytes the rules give; and never more bytes than
// the input has.
void CheckDecoded(std::string_view method, std::string_view input, std::string_view bytes,
                  std::string_view model);

enum class Codec { Base64, QuotedPrintable, UrlComponent };
// Encodes `bytes` with the codec's encoder (Base64 at `lineWrap`, or with
// no second argument, so at the declared default, 76), checks the text as
// above and fails unless its decoder gives `bytes` back.
void CheckRoundTrip(Codec codec, std::string_view bytes,
                    std::optional<int32_t> lineWrap = std::nullopt);

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace kovafuzz

#endif
