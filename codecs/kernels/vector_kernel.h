// The record of a vector kernel, made from its layer S: every pass the
// shared walks give over S, and the scalar passes for a method they do not
// cover. A kernel file includes its layer first, then this, and defines its
// record with
//
//   const Kernel kAvx2Kernel = VectorKernel<Avx2>("avx2");
//
// A kernel whose instruction set has a better method for a pass takes the
// record and replaces that pass; one whose layer some shared walk cannot
// take (a walk says so by a static_assert) starts from a narrower layer's
// walks, compiled here with its own flags, and takes the shared walk over
// its own layer only where that walk can:
//
//   constexpr Kernel MakeAvx512Kernel() {
//     Kernel k = VectorKernel<Avx2, kAvx512KernelFeatures>("avx512");
//     k[Method::EncodeURLComponent] = SharedWalk<Avx512, Method::EncodeURLComponent>();
//     k[Method::DecodeBase64] = {Base64DecodeCountAvx512, Base64DecodeWriteAvx512};
//     return k;
//   }
//
// Include it only from a kernel file compiled with its layer's flags.
#ifndef KOVA_CODECS_KERNELS_VECTOR_KERNEL_H
#define KOVA_CODECS_KERNELS_VECTOR_KERNEL_H

#include <utility>

#include "../base64_decode_simd.h"
#include "../base64_encode_simd.h"
#include "../quoted_printable_decode_simd.h"
#include "../quoted_printable_encode_simd.h"
#include "../url_component_decode_simd.h"
#include "../url_component_encode_simd.h"
#include "cpu_features.h"
#include "scalar_kernel.h"

namespace kova {
namespace {

// The passes the shared walks give for method m over layer S; the scalar
// ones for a method without a vector walk.
template <class S, Method m>
constexpr Passes SharedWalk() {
  if constexpr (m == Method::EncodeBase64) {
    // The count is arithmetic on the length: the scalar one.
    return {Base64EncodeCountScalar, Base64EncodeWriteVector<S>};
  } else if constexpr (m == Method::DecodeBase64) {
    return {Base64DecodeCountVector<S>, Base64DecodeWriteVector<S>};
  } else if constexpr (m == Method::EncodeQuotedPrintable) {
    return {QuotedPrintableEncodeCountVector<S>, QuotedPrintableEncodeWriteVector<S>};
  } else if constexpr (m == Method::DecodeQuotedPrintable) {
    return {QuotedPrintableDecodeCountVector<S>, QuotedPrintableDecodeWriteVector<S>};
  } else if constexpr (m == Method::EncodeURLComponent) {
    return {UrlComponentEncodeCountVector<S>, UrlComponentEncodeWriteVector<S>};
  } else if constexpr (m == Method::DecodeURLComponent) {
    return {UrlComponentDecodeCountVector<S>, UrlComponentDecodeWriteVector<S>};
  } else {
    return ScalarPasses("", 0)[m];
  }
}

// kFeatures: the CpuFeature bits the record asks for, S's own unless the
// kernel file's flags allow more than S uses.
template <class S, uint32_t kFeatures = S::kCpuFeatures>
constexpr Kernel VectorKernel(const char* name) {
  // The processor check of the record must cover every instruction the
  // compiler may emit in this file, or a processor that lacks one could be
  // handed it.
  static_assert((kCompiledCpuFeatures & ~kFeatures) == 0,
                "this file's flags allow instructions that its kernel's record does not check for");
  Kernel k{name, kFeatures, {}};
  [&]<int... m>(std::integer_sequence<int, m...>) {
    ((k.methods[m] = SharedWalk<S, static_cast<Method>(m)>()), ...);
  }
  (std::make_integer_sequence<int, kMethodCount>());
  return k;
}

}  // namespace
}  // namespace kova

#endif
