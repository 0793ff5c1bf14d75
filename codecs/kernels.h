// The one dispatch for all three codecs: a kernel is the passes of every
// codec for one instruction set, as one constant record, and the process
// uses one kernel, chosen at the first call by the processor's features.
//
// In a test build (KOVA_KERNEL_FROM_ENVIRONMENT: the module's test twin
// and the suites), KOVA_KERNEL=scalar|ssse3|avx2|avx512 in the environment picks
// a kernel by name, so that every test can run on each; a name that is
// unknown, or a kernel this processor cannot run, leaves the automatic
// choice. The module as shipped reads no environment.
#ifndef KOVA_CODECS_KERNELS_H
#define KOVA_CODECS_KERNELS_H

#include <stdint.h>

#include "base64_kernels.h"
#include "quoted_printable_kernels.h"
#include "url_component_kernels.h"

namespace kova {

struct Kernel {
  const char* name;      // as KOVA_KERNEL names it
  uint32_t cpuFeatures;  // CpuFeature bits: all that its files' flags allow
  Base64Kernel base64;
  QuotedPrintableKernel quotedPrintable;
  UrlComponentKernel urlComponent;
};

// Widest first; the last is the scalar reference, which runs everywhere.
inline constexpr int kKernelCount = 4;
extern const Kernel kKernels[kKernelCount];
inline const Kernel& ScalarKernel() { return kKernels[kKernelCount - 1]; }

bool KernelRuns(const Kernel& kernel);

// The kernel of that name, or null.
const Kernel* KernelNamed(const char* name);

// The kernel the public passes use, chosen once for the process.
const Kernel& ChosenKernel();

}  // namespace kova

#endif
