// The quoted-printable and URL-component kernels for Ssse3: the walks of
// quoted_printable_simd.h and url_component_simd.h over this set's vector
// layer, and nothing else. Compiled with this set's flags alone.
#include "quoted_printable_kernels.h"
#include "quoted_printable_simd.h"
#include "simd_ssse3.h"
#include "url_component_kernels.h"
#include "url_component_simd.h"

namespace kova {

using QpSsse3 = QpBlocks<Ssse3>;
using UrlSsse3 = UrlBlocks<Ssse3>;

KOVA_KERNEL_ENTRY int32_t QuotedPrintableEncodeCountSsse3(const uint8_t* p, int32_t length) {
  return QpEncodeCount<QpSsse3>(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                                       int32_t n) {
  QpEncodeWrite<QpSsse3>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountSsse3(const uint8_t* p, int32_t length) {
  return QpDecodeCount<QpSsse3>(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                                       int32_t n) {
  QpDecodeWrite<QpSsse3>(p, length, q, n);
}

KOVA_KERNEL_ENTRY int32_t UrlComponentEncodeCountSsse3(const uint8_t* p, int32_t length) {
  return UrlEncodeCount<UrlSsse3>(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                                    int32_t n) {
  UrlEncodeWrite<UrlSsse3>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t UrlComponentDecodeCountSsse3(const uint8_t* p, int32_t length) {
  return UrlDecodeCount<UrlSsse3>(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q,
                                                    int32_t n) {
  UrlDecodeWrite<UrlSsse3>(p, length, q, n);
}

}  // namespace kova
