#include "kernel_choice.h"

#include <gtest/gtest.h>
#include <stdlib.h>

const kova::Kernel& ExpectedKernel() {
  const kova::Kernel* named = kova::KernelNamed(getenv("KOVA_KERNEL"));
  if (named != nullptr && kova::KernelRuns(*named)) return *named;
  const std::vector<const kova::Kernel*> vector = RunnableVectorKernels();
  return vector.empty() ? kova::ScalarKernel() : *vector.back();
}

namespace {

// A run for a kernel this processor lacks would only repeat the automatic
// choice's run: the whole suite is skipped instead, and ctest says so.
class KernelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const kova::Kernel* named = kova::KernelNamed(getenv("KOVA_KERNEL"));
    if (named != nullptr && !kova::KernelRuns(*named)) {
      GTEST_SKIP() << "kernel " << named->name << " does not run on this processor: the "
                   << named->name << " kernel was not tested here";
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kKernelEnvironment =
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);

}  // namespace
