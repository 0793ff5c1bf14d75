// The kernels, widest first: the first whose features the processor has is
// the one the process uses. The scalar reference comes last and runs
// everywhere. The test suites run once per row of this list, named as in
// the record (kova_kernel_names in codecs/CMakeLists.txt reads the rows of
// kKernels, so keep one "&k<Name>Kernel," a line), and a row is all that a
// new kernel needs here besides its declaration.
#include "kernels.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "cpu_features.h"

namespace kova {

extern const Kernel kAvx512Kernel;
extern const Kernel kAvx2Kernel;
extern const Kernel kSsse3Kernel;
extern const Kernel kScalarKernel;

const Kernel* const kKernels[] = {
    &kAvx512Kernel,
    &kAvx2Kernel,
    &kSsse3Kernel,
    &kScalarKernel,
};
const int kKernelCount = sizeof kKernels / sizeof kKernels[0];

const Kernel& ScalarKernel() { return kScalarKernel; }

bool KernelRuns(const Kernel& kernel) { return CpuHas(kernel.cpuFeatures); }

const Kernel* KernelNamed(const char* name) {
  if (name == nullptr) return nullptr;
  for (const Kernel* kernel : kKernels) {
    if (strcmp(kernel->name, name) == 0) return kernel;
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
  if (named != nullptr && KernelRuns(*named)) return named;
#endif
  for (const Kernel* kernel : kKernels) {
    if (KernelRuns(*kernel)) return kernel;
  }
  return &kScalarKernel;
}

}  // namespace

const Kernel& ChosenKernel() {
  const Kernel* kernel = chosenKernel.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = ChooseKernel();
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

}  // namespace kova
