// Every kernel this processor runs against the scalar passes, called
// directly: the module only ever takes the widest kernel, so the narrower
// ones are reached here alone. For each of the six methods, each kernel must
// count what the scalar pass counts and write the same n bytes, touching
// nothing before them, and after them only the Base64 writers' zero byte.
// The input's terminating zero byte and the output's last byte sit right
// before an inaccessible page, so a read or write past them faults.
//
// Input: one byte picks the method (its value modulo 6), four bytes give
// lineWrap (used by EncodeBase64 alone), the rest is the data. A first byte
// of 6 to 11 also takes data of up to 64 bytes as a unit repeated over
// 16 KiB, and as a run of 8 KiB of its first byte before the rest: one byte
// class in one lane of the vectors for thousands of blocks, where a
// per-lane tally must be summed before it wraps. Only those inputs pay for
// the long runs, so the others keep the fuzzer's pace.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "../codecs/base64.h"
#include "../codecs/kernels/kernels.h"
#include "../tests/support/kernel_passes.h"
#include "guarded_buffer.h"
#include "line_wrap.h"

namespace {

using kova::Kernel;
using kovatest::KernelMethod;

// The scalar kernel first, the reference, then each kernel the CPU runs.
std::vector<const Kernel*> kernels;

kovahost::GuardedBuffer input;
kovahost::GuardedBuffer output;

// Room left before the output for checking that nothing is written there.
constexpr size_t kLead = 64;
constexpr uint8_t kPoisons[2] = {0x5A, 0xA5};

void Reserve(kovahost::GuardedBuffer* buffer, size_t wanted) {
  if (!buffer->Reserve(wanted)) {
    fprintf(stderr, "no memory for %zu guarded bytes\n", wanted);
    abort();
  }
}

// Room for an input of `length` data bytes and its terminating zero byte.
void ReserveInput(size_t length) { Reserve(&input, length + 1); }
// Room for n bytes, the byte after them and the lead before them.
void ReserveOutput(size_t n) { Reserve(&output, kLead + n + 1); }

std::string Hex(const uint8_t* bytes, size_t size) {
  constexpr size_t kShown = 96;
  std::string out;
  char two[4];
  for (size_t i = 0; i < size && i < kShown; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    out += two;
  }
  if (size > kShown) out += "...";
  return out;
}

[[noreturn]] void Fail(const KernelMethod& method, const Kernel& kernel, int32_t lineWrap,
                       const uint8_t* p, int32_t length, const std::string& what) {
  fprintf(stderr, "\n*** %s, kernel %s: %s\n    lineWrap: %d\n    input:    %s (%d bytes)\n",
          method.name, kernel.name, what.c_str(), lineWrap,
          Hex(p, static_cast<size_t>(length)).c_str(), length);
  __builtin_trap();
}

// Writes the n bytes at the end of the output buffer over a poison fill and
// checks what lies around them. Returns where they start.
uint8_t* Write(const KernelMethod& method, const Kernel& kernel, const uint8_t* p, int32_t length,
               int32_t n, int32_t lineWrap, uint8_t poison) {
  uint8_t* q = output.end() - n - 1;
  memset(q - kLead, poison, kLead + static_cast<size_t>(n) + 1);
  method.write(kernel, p, length, q, n, lineWrap);
  for (size_t i = 1; i <= kLead; ++i) {
    if (*(q - i) != poison) {
      Fail(method, kernel, lineWrap, p, length, "wrote q[-" + std::to_string(i) + "]");
    }
  }
  const uint8_t after = method.writesZeroAfter ? 0 : poison;
  if (q[n] != after) {
    Fail(method, kernel, lineWrap, p, length,
         "q[n] is " + std::to_string(q[n]) + ", want " + std::to_string(after));
  }
  return q;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kernels.push_back(&kova::ScalarKernel());
  for (const Kernel* kernel : kovatest::RunnableVectorKernels()) kernels.push_back(kernel);
  fprintf(stderr, "fuzz_kernels: kernels run here:");
  for (const Kernel* kernel : kernels) fprintf(stderr, " %s", kernel->name);
  fprintf(stderr, "\n");
  for (int k = 0; k < kova::kKernelCount; ++k) {
    const Kernel* kernel = kova::kKernels[k];
    if (!kova::KernelRuns(*kernel)) {
      fprintf(stderr, "fuzz_kernels: the %s kernel was NOT tested: this processor lacks it\n",
              kernel->name);
    }
  }

  // Reserved once for the longest input libFuzzer makes (an input read from
  // a larger file takes a larger buffer); the largest output, three bytes per
  // input byte and soft line breaks, fits in four.
  size_t maxLength = 4096;
  for (int i = 1; i < *argc; ++i) {
    if (strncmp((*argv)[i], "-max_len=", 9) == 0) {
      maxLength = static_cast<size_t>(strtoull((*argv)[i] + 9, nullptr, 10));
    }
  }
  if (maxLength < (size_t{1} << 20)) maxLength = size_t{1} << 20;
  ReserveInput(maxLength);
  ReserveOutput(4 * maxLength);
  return 0;
}

namespace {

// One method's passes on every kernel for the data bytes at bytes.
void Check(const KernelMethod& method, int32_t lineWrap, const uint8_t* bytes, size_t dataSize) {
  ReserveInput(dataSize);
  uint8_t* const p = input.end() - dataSize - 1;
  if (dataSize > 0) memcpy(p, bytes, dataSize);
  p[dataSize] = 0;
  const auto length = static_cast<int32_t>(dataSize);

  const Kernel& scalar = *kernels.front();
  const int32_t n = method.count(scalar, p, length, lineWrap);
  if (n < 0) Fail(method, scalar, lineWrap, p, length, "count " + std::to_string(n));
  // The frame calls the writing pass only for a non-empty result.
  std::string expected;
  if (n > 0) {
    ReserveOutput(static_cast<size_t>(n));
    for (uint8_t poison : kPoisons) {
      const uint8_t* q = Write(method, scalar, p, length, n, lineWrap, poison);
      const std::string got(reinterpret_cast<const char*>(q), static_cast<size_t>(n));
      if (poison == kPoisons[0]) {
        expected = got;
      } else if (got != expected) {
        Fail(method, scalar, lineWrap, p, length, "leaves bytes of the n unwritten");
      }
    }
  }

  for (size_t k = 1; k < kernels.size(); ++k) {
    const Kernel& kernel = *kernels[k];
    const int32_t count = method.count(kernel, p, length, lineWrap);
    if (count != n) {
      Fail(method, kernel, lineWrap, p, length,
           "count " + std::to_string(count) + ", scalar " + std::to_string(n));
    }
    if (n == 0) continue;
    for (uint8_t poison : kPoisons) {
      const uint8_t* q = Write(method, kernel, p, length, n, lineWrap, poison);
      if (memcmp(q, expected.data(), static_cast<size_t>(n)) != 0) {
        size_t at = 0;
        while (q[at] == static_cast<uint8_t>(expected[at])) ++at;
        const auto* want = reinterpret_cast<const uint8_t*>(expected.data());
        const size_t from = at < 16 ? 0 : at - 16;
        const size_t shown = static_cast<size_t>(n) - from;
        Fail(method, kernel, lineWrap, p, length,
             "output differs from byte " + std::to_string(at) + " of " + std::to_string(n) +
                 " (poison " + std::to_string(poison) + "); from byte " + std::to_string(from) +
                 "\n    kernel:   " + Hex(q + from, shown) +
                 "\n    scalar:   " + Hex(want + from, shown));
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const KernelMethod& method = kovatest::kKernelMethods[data[0] % kovatest::kKernelMethodCount];
  const int32_t lineWrap = kovafuzz::LineWrapFrom(data + 1);
  const uint8_t* const bytes = data + 5;
  const size_t dataSize = size - 5;
  Check(method, lineWrap, bytes, dataSize);
  // Inputs as long as these are too rare for the fuzzer to make them.
  if (data[0] / kovatest::kKernelMethodCount != 1 || dataSize == 0 || dataSize > 64) return 0;
  std::vector<uint8_t> longer;
  while (longer.size() < 16 * 1024) longer.insert(longer.end(), bytes, bytes + dataSize);
  Check(method, lineWrap, longer.data(), longer.size());
  longer.assign(8 * 1024, bytes[0]);
  longer.insert(longer.end(), bytes + 1, bytes + dataSize);
  Check(method, lineWrap, longer.data(), longer.size());
  return 0;
}
