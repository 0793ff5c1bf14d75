// The scalar passes of every method as one record: the scalar kernel
// itself, and the start of every vector kernel (vector_kernel.h), which
// replaces the passes its layer does better and keeps the rest.
#ifndef KOVA_CODECS_KERNELS_SCALAR_KERNEL_H
#define KOVA_CODECS_KERNELS_SCALAR_KERNEL_H

#include "../base64.h"
#include "../quoted_printable.h"
#include "../url_component.h"
#include "kernels.h"

namespace kova {

constexpr Kernel ScalarPasses(const char* name, uint32_t cpuFeatures) {
  Kernel k{name, cpuFeatures, {}};
  k[Method::EncodeBase64] = {Base64EncodeCountScalar, Base64EncodeWriteScalar};
  k[Method::DecodeBase64] = {Base64DecodeCountScalar, Base64DecodeWriteScalar};
  k[Method::EncodeQuotedPrintable] = {QuotedPrintableEncodeCountScalar,
                                      QuotedPrintableEncodeWriteScalar};
  k[Method::DecodeQuotedPrintable] = {QuotedPrintableDecodeCountScalar,
                                      QuotedPrintableDecodeWriteScalar};
  k[Method::EncodeURLComponent] = {UrlComponentEncodeCountScalar, UrlComponentEncodeWriteScalar};
  k[Method::DecodeURLComponent] = {UrlComponentDecodeCountScalar, UrlComponentDecodeWriteScalar};
  return k;
}

}  // namespace kova

#endif
