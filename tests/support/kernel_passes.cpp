/*
 * Pairs each method's name with its kova::Method index in one fixed table, finds entries in it by
 * name, and filters the kernel list down to the vector kernels this processor can run.
 */
#include "kernel_passes.h"

#include <stdio.h>
#include <stdlib.h>

namespace kovatest {

using kova::Method;

const KernelMethod kKernelMethods[kKernelMethodCount] = {
    {"EncodeBase64", true, Method::EncodeBase64},
    {"DecodeBase64", true, Method::DecodeBase64},
    {"EncodeQuotedPrintable", false, Method::EncodeQuotedPrintable},
    {"DecodeQuotedPrintable", false, Method::DecodeQuotedPrintable},
    {"EncodeURLComponent", false, Method::EncodeURLComponent},
    {"DecodeURLComponent", false, Method::DecodeURLComponent},
};

const KernelMethod& KernelMethodNamed(std::string_view name) {
  for (const KernelMethod& method : kKernelMethods) {
    if (name == method.name) return method;
  }
  // A string_view need not end in a zero byte, so the precision bounds what is printed.
  fprintf(stderr, "no method %.*s in the kernel table\n", static_cast<int>(name.size()),
          name.data());
  abort();
}

std::vector<const kova::Kernel*> RunnableVectorKernels() {
  std::vector<const kova::Kernel*> out;
  // Leaves out the last entry and walks backwards, which reverses the table's order.
  for (int k = kova::kKernelCount - 2; k >= 0; --k) {
    if (kova::KernelRuns(*kova::kKernels[k])) out.push_back(kova::kKernels[k]);
  }
  return out;
}

}  // namespace kovatest
