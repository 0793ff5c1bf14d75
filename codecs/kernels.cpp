/*
 * Picks one record of codec passes to suit the processor and keeps the choice for later calls. The
 * table lists the records in order of preference, each with the processor features it needs. The
 * search takes the first record that can run, and an atomic pointer remembers it.
 */
#include "kernels.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "cpu_features.h"

namespace kova {

// Order matters: the search stops at the first record that runs, so a more demanding set stands
// before a simpler one. The initializers are positional, and a codec's encode and decode counts
// share a signature, so swapping them would still compile.
const Kernel kKernels[kKernelCount] = {
    {"avx512",
     kAvx512KernelFeatures,
     {Base64EncodeWriteAvx512, Base64DecodeCountAvx512, Base64DecodeWriteAvx512},
     {QuotedPrintableEncodeCountAvx512, QuotedPrintableEncodeWriteAvx512,
      QuotedPrintableDecodeCountAvx512, QuotedPrintableDecodeWriteAvx512},
     {UrlComponentEncodeCountAvx512, UrlComponentEncodeWriteAvx512, UrlComponentDecodeCountAvx512,
      UrlComponentDecodeWriteAvx512}},
    {"avx2",
     kAvx2KernelFeatures,
     {Base64EncodeWriteAvx2, Base64DecodeCountAvx2, Base64DecodeWriteAvx2},
     {QuotedPrintableEncodeCountAvx2, QuotedPrintableEncodeWriteAvx2,
      QuotedPrintableDecodeCountAvx2, QuotedPrintableDecodeWriteAvx2},
     {UrlComponentEncodeCountAvx2, UrlComponentEncodeWriteAvx2, UrlComponentDecodeCountAvx2,
      UrlComponentDecodeWriteAvx2}},
    {"ssse3",
     kSsse3KernelFeatures,
     {Base64EncodeWriteSsse3, Base64DecodeCountSsse3, Base64DecodeWriteSsse3},
     {QuotedPrintableEncodeCountSsse3, QuotedPrintableEncodeWriteSsse3,
      QuotedPrintableDecodeCountSsse3, QuotedPrintableDecodeWriteSsse3},
     {UrlComponentEncodeCountSsse3, UrlComponentEncodeWriteSsse3, UrlComponentDecodeCountSsse3,
      UrlComponentDecodeWriteSsse3}},
    {"scalar",
     0,
     {Base64EncodeWriteScalar, Base64DecodeCountScalar, Base64DecodeWriteScalar},
     {QuotedPrintableEncodeCountScalar, QuotedPrintableEncodeWriteScalar,
      QuotedPrintableDecodeCountScalar, QuotedPrintableDecodeWriteScalar},
     {UrlComponentEncodeCountScalar, UrlComponentEncodeWriteScalar, UrlComponentDecodeCountScalar,
      UrlComponentDecodeWriteScalar}},
};

bool KernelRuns(const Kernel& kernel) { return CpuHas(kernel.cpuFeatures); }

// The match is exact, and null comes back for a null or unknown name. A record found here may
// still need features the processor lacks, so ask KernelRuns before calling its passes.
const Kernel* KernelNamed(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Kernel& kernel : kKernels) {
    if (strcmp(kernel.name, name) == 0) return &kernel;
  }
  return nullptr;
}

namespace {

// Threads that choose at once store the same record, so a plain store
// serves.
std::atomic<const Kernel*> chosenKernel{nullptr};

const Kernel* ChooseKernel() {
#if defined(KOVA_KERNEL_FROM_ENVIRONMENT)
  // Test builds only: the module as shipped reads no environment. getenv
  // reads it in place, with no allocation.
  const Kernel* named = KernelNamed(getenv("KOVA_KERNEL"));
  // An unset variable, an unknown name or a kernel that cannot run here falls through to the
  // ordinary search.
  if (named != nullptr && KernelRuns(*named)) return named;
#endif
  for (const Kernel& kernel : kKernels) {
    if (KernelRuns(kernel)) return &kernel;
  }
  return &ScalarKernel();
}

}  // namespace

const Kernel& ChosenKernel() {
  const Kernel* kernel = chosenKernel.load(std::memory_order_relaxed);
  // Null means no choice yet. Once one is stored, the search is not repeated.
  if (kernel == nullptr) {
    kernel = ChooseKernel();
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

}  // namespace kova
