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

#include "../codecs/kernels/kernels.h"
#include "inputs.h"
#include "peers.h"
#include "stand_in_host.h"

namespace kovabench {

// The passes of the kernel this process chose, and the scalar reference of
// each pass a kernel replaces, from the scalar kernel's record (the option
// is the Base64 width); a reference is null where no kernel replaces the
// pass (the Base64 encoder's count is arithmetic).
struct Passes {
  kova::Passes ours;
  kova::CountPass scalarCount;
  kova::WritePass scalarWrite;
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
