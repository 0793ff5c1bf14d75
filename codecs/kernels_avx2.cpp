// The quoted-printable and URL-component kernels for Avx2: the walks of
// quoted_printable_simd.h and url_component_simd.h over this set's vector
// layer, and nothing else. Compiled with this set's flags alone.
#include "quoted_printable_kernels.h"
#include "quoted_printable_simd.h"
#include "simd_avx2.h"
#include "url_component_kernels.h"
#include "url_component_simd.h"

namespace kova {

using QpAvx2 = QpBlocks<Avx2>;
using UrlAvx2 = UrlBlocks<Avx2>;

KOVA_KERNEL_ENTRY int32_t QuotedPrintableEncodeCountAvx2(const uint8_t* p, int32_t length) {
  return QpEncodeCount<QpAvx2>(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                                      int32_t n) {
  QpEncodeWrite<QpAvx2>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountAvx2(const uint8_t* p, int32_t length) {
  return QpDecodeCount<QpAvx2>(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                                      int32_t n) {
  QpDecodeWrite<QpAvx2>(p, length, q, n);
}

KOVA_KERNEL_ENTRY int32_t UrlComponentEncodeCountAvx2(const uint8_t* p, int32_t length) {
  return UrlEncodeCount<UrlAvx2>(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                                   int32_t n) {
  UrlEncodeWrite<UrlAvx2>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t UrlComponentDecodeCountAvx2(const uint8_t* p, int32_t length) {
  return UrlDecodeCount<UrlAvx2>(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                                   int32_t n) {
  UrlDecodeWrite<UrlAvx2>(p, length, q, n);
}

}  // namespace kova
