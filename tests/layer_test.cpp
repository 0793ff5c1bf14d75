// Every vector layer against the scalar model of its contract (tests/layers),
// wherever the processor runs its kernel.
#include <gtest/gtest.h>

#include "../codecs/kernels/kernels.h"
#include "layers/layer_checks.h"
#include "support/kernel_passes.h"

namespace kovatest {

const LayerCheck*& LayerChecks() {
  static const LayerCheck* head = nullptr;
  return head;
}

namespace {

TEST(VectorLayers, EveryOperationMatchesItsModel) {
  int layers = 0;
  for (const LayerCheck* check = LayerChecks(); check != nullptr; check = check->next) {
    const kova::Kernel* kernel = kova::KernelNamed(check->kernel);
    ASSERT_NE(kernel, nullptr) << "a layer check names no kernel: " << check->kernel;
    if (!kova::KernelRuns(*kernel)) continue;
    LayerReport report;
    check->run(report, 0x9E3779B97F4A7C15ull);
    EXPECT_GT(report.checks, 0) << check->kernel;
    EXPECT_EQ(report.failures, 0) << check->kernel << ": " << report.first;
    ++layers;
  }
  // Every vector kernel of the list has its layer checked.
  EXPECT_EQ(layers, static_cast<int>(RunnableVectorKernels().size()));
}

}  // namespace
}  // namespace kovatest
