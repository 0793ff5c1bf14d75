#include "kernel_passes.h"

#include <stdio.h>
#include <stdlib.h>

#include "../../codecs/base64.h"

namespace kovatest {

using kova::Kernel;

const KernelMethod kKernelMethods[kKernelMethodCount] = {
    {"EncodeBase64", true,
     [](const Kernel&, const uint8_t*, int32_t length, int32_t lineWrap) {
       return kova::Base64EncodeCount(length, lineWrap);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
        int32_t lineWrap) { k.base64.encodeWrite(p, length, q, n, lineWrap); }},
    {"DecodeBase64", true,
     [](const Kernel& k, const uint8_t* p, int32_t length, int32_t) {
       return k.base64.decodeCount(p, length);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
       k.base64.decodeWrite(p, length, q, n);
     }},
    {"EncodeQuotedPrintable", false,
     [](const Kernel& k, const uint8_t* p, int32_t length, int32_t) {
       return k.quotedPrintable.encodeCount(p, length);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
       k.quotedPrintable.encodeWrite(p, length, q, n);
     }},
    {"DecodeQuotedPrintable", false,
     [](const Kernel& k, const uint8_t* p, int32_t length, int32_t) {
       return k.quotedPrintable.decodeCount(p, length);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
       k.quotedPrintable.decodeWrite(p, length, q, n);
     }},
    {"EncodeURLComponent", false,
     [](const Kernel& k, const uint8_t* p, int32_t length, int32_t) {
       return k.urlComponent.encodeCount(p, length);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
       k.urlComponent.encodeWrite(p, length, q, n);
     }},
    {"DecodeURLComponent", false,
     [](const Kernel& k, const uint8_t* p, int32_t length, int32_t) {
       return k.urlComponent.decodeCount(p, length);
     },
     [](const Kernel& k, const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
       k.urlComponent.decodeWrite(p, length, q, n);
     }},
};

const KernelMethod& KernelMethodNamed(std::string_view name) {
  for (const KernelMethod& method : kKernelMethods) {
    if (name == method.name) return method;
  }
  fprintf(stderr, "no method %.*s in the kernel table\n", static_cast<int>(name.size()),
          name.data());
  abort();
}

std::vector<const kova::Kernel*> RunnableVectorKernels() {
  std::vector<const kova::Kernel*> out;
  for (int k = kova::kKernelCount - 2; k >= 0; --k) {
    if (kova::KernelRuns(kova::kKernels[k])) out.push_back(&kova::kKernels[k]);
  }
  return out;
}

}  // namespace kovatest
