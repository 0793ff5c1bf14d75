// The record of a vector kernel, made from its layer S: every pass the
// shared walks give over S, on top of the scalar passes. A kernel file
// includes its layer first, then this, and defines its record with
//
//   const Kernel kAvx2Kernel = VectorKernel<Avx2>("avx2");
//
// A kernel whose instruction set has a better method for a pass than the
// shared walk takes the record and replaces that pass:
//
//   constexpr Kernel MakeAvx512Kernel() {
//     Kernel k = VectorKernel<Avx512>("avx512");
//     k[Method::DecodeBase64] = {Base64DecodeCountAvx512, Base64DecodeWriteAvx512};
//     return k;
//   }
//
// Include it only from a kernel file compiled with its layer's flags.
#ifndef KOVA_CODECS_KERNELS_VECTOR_KERNEL_H
#define KOVA_CODECS_KERNELS_VECTOR_KERNEL_H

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

template <class S>
constexpr Kernel VectorKernel(const char* name) {
  // The processor check of the record must cover every instruction the
  // compiler may emit in this file, or a processor that lacks one could be
  // handed it.
  static_assert((kCompiledCpuFeatures & ~S::kCpuFeatures) == 0,
                "this file's flags allow instructions that its kernel's record does not check for");
  Kernel k = ScalarPasses(name, S::kCpuFeatures);
  // The Base64 encoder's count is arithmetic on the length: the scalar one.
  k[Method::EncodeBase64].write = Base64EncodeWriteVector<S>;
  k[Method::DecodeBase64] = {Base64DecodeCountVector<S>, Base64DecodeWriteVector<S>};
  k[Method::EncodeQuotedPrintable] = {QuotedPrintableEncodeCountVector<S>,
                                      QuotedPrintableEncodeWriteVector<S>};
  k[Method::DecodeQuotedPrintable] = {QuotedPrintableDecodeCountVector<S>,
                                      QuotedPrintableDecodeWriteVector<S>};
  k[Method::EncodeURLComponent] = {UrlComponentEncodeCountVector<S>,
                                   UrlComponentEncodeWriteVector<S>};
  k[Method::DecodeURLComponent] = {UrlComponentDecodeCountVector<S>,
                                   UrlComponentDecodeWriteVector<S>};
  return k;
}

}  // namespace
}  // namespace kova

#endif
