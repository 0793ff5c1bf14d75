// The benchmark's jobs: each method on each kind of input, with the codec's
// passes (the module's own records, and the scalar kernel's beside them) and
// the peers that do the same job.
#ifndef KOVA_BENCH_JOBS_H
#define KOVA_BENCH_JOBS_H

#include <stdint.h>

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "../plugin/codec_passes.h"
#include "inputs.h"
#include "peers.h"
#include "stand_in_host.h"

namespace kovabench {

// The passes the module runs, and the scalar reference of each pass a kernel
// replaces, in the same shape (the option is the Base64 width); a reference
// is empty where no kernel replaces the pass (the Base64 encoder's count is
// arithmetic).
struct Passes {
  kova::CodecPasses ours;
  std::function<int32_t(const uint8_t* p, int32_t length, int32_t option)> scalarCount;
  std::function<void(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t option)>
      scalarWrite;
};

Passes Base64Encoder();
Passes Base64Decoder();
Passes QuotedPrintableEncoder();
Passes QuotedPrintableDecoder();
Passes UrlComponentEncoder();
Passes UrlComponentDecoder();

// Which scalar references the passes have, for the report's header.
std::string ScalarsFound();

struct Job {
  const char* id;
  const char* method;
  std::optional<int32_t> lineWrap;  // EncodeBase64's argument
  InputKind input;
  PeerTask peers;
  Passes (*passes)();
  const char* notes;
  bool summary = false;  // the method's row in the README's summary and its chart
};

std::span<const Job> Jobs();

// Each method once, on the inputs of the 16-byte calls and of the memory
// probe.
struct MethodSample {
  const char* method;
  InputKind smallInput;
  InputKind largeInput;
  Passes (*passes)();
};

std::span<const MethodSample> MethodSamples();

std::string Title(const Job& job);  // "EncodeBase64 76 ← random bytes"
std::optional<kovahost::Argument> SecondArgument(const Job& job);

}  // namespace kovabench

#endif
