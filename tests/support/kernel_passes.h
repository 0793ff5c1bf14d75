// The six methods' passes in any kernel, as one table that the kernel tests
// and the kernel fuzzer both walk: each entry names its method's passes in
// a kova::Kernel record, so that every kernel is called the same way and
// compared with the scalar one.
#ifndef KOVA_TESTS_SUPPORT_KERNEL_PASSES_H
#define KOVA_TESTS_SUPPORT_KERNEL_PASSES_H

#include <stdint.h>

#include <string_view>
#include <vector>

#include "../../codecs/kernels/kernels.h"

namespace kovatest {

// lineWrap is read by EncodeBase64 alone, whose count is arithmetic and the
// same for every kernel; the other passes pass it over.
struct KernelMethod {
  const char* name;      // the method the passes serve: "EncodeBase64", ...
  bool writesZeroAfter;  // the Base64 writers also set q[n] to 0
  kova::Method method;

  int32_t count(const kova::Kernel& kernel, const uint8_t* p, int32_t length,
                int32_t lineWrap) const {
    return kernel[method].count(p, length, lineWrap);
  }
  void write(const kova::Kernel& kernel, const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
             int32_t lineWrap) const {
    kernel[method].write(p, length, q, n, lineWrap);
  }
};

inline constexpr int kKernelMethodCount = kova::kMethodCount;
// EncodeBase64, DecodeBase64, EncodeQuotedPrintable, DecodeQuotedPrintable,
// EncodeURLComponent, DecodeURLComponent.
extern const KernelMethod kKernelMethods[kKernelMethodCount];

// The entry of that name; aborts for a name the table lacks.
const KernelMethod& KernelMethodNamed(std::string_view name);

// Every kernel but the scalar one that this processor runs, widest last.
std::vector<const kova::Kernel*> RunnableVectorKernels();

}  // namespace kovatest

#endif
