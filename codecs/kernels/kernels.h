// The one dispatch for all six methods: a kernel is one constant record of
// every method's counting and writing pass for one instruction set, and the
// process uses one kernel, chosen at the first call by the processor's
// features. kernels.cpp lists the kernels; each is made in its own file
// (kernel_<set>.cpp), the vector ones by VectorKernel (vector_kernel.h).
//
// In a test build (KOVA_KERNEL_FROM_ENVIRONMENT: the module's test twin
// and the suites), KOVA_KERNEL=<name> in the environment picks a kernel by
// name, so that every test can run on each; a name that is unknown, or a
// kernel this processor cannot run, leaves the automatic choice. The
// module as shipped reads no environment.
#ifndef KOVA_CODECS_KERNELS_KERNELS_H
#define KOVA_CODECS_KERNELS_KERNELS_H

#include <stdint.h>

#include "../result_length.h"

namespace kova {

// The six methods, in registration order.
enum class Method {
  EncodeBase64,
  DecodeBase64,
  EncodeQuotedPrintable,
  DecodeQuotedPrintable,
  EncodeURLComponent,
  DecodeURLComponent,
};
inline constexpr int kMethodCount = 6;

// One method's two passes, the same signature for every method
// (result_length.h). A counting pass returns the exact byte length of the
// result, or kResultTooLong; a writing pass fills exactly the n bytes at q
// that its count gave (the Base64 writers also set q[n] to 0).
using CountPass = CountPassFn*;
using WritePass = WritePassFn*;
struct Passes {
  CountPass count;
  WritePass write;
};

struct Kernel {
  const char* name;      // as KOVA_KERNEL names it
  uint32_t cpuFeatures;  // CpuFeature bits: all that its files' flags allow
  Passes methods[kMethodCount];

  constexpr Passes& operator[](Method m) { return methods[static_cast<int>(m)]; }
  constexpr const Passes& operator[](Method m) const { return methods[static_cast<int>(m)]; }
};

// Widest first; the last is the scalar reference, which runs everywhere.
extern const Kernel* const kKernels[];
extern const int kKernelCount;
const Kernel& ScalarKernel();

bool KernelRuns(const Kernel& kernel);

// The kernel of that name, or null.
const Kernel* KernelNamed(const char* name);

// The kernel the frame uses, chosen once for the process.
const Kernel& ChosenKernel();

}  // namespace kova

#endif
