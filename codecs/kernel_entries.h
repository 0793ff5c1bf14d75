// The entry points of the quoted-printable and URL-component kernels of one
// instruction set: the walks of quoted_printable_encode_simd.h,
// quoted_printable_simd.h and
// url_component_simd.h over the vector layer KOVA_SIMD_LAYER (Ssse3 or
// Avx2), each named for it (QuotedPrintableEncodeCountAvx2, ...). Included
// once, by that set's kernel file, after its layer; a header only so that
// the two kernel files do not repeat it.
#include "quoted_printable_encode_simd.h"
#include "quoted_printable_kernels.h"
#include "quoted_printable_simd.h"
#include "url_component_kernels.h"
#include "url_component_simd.h"

#define KOVA_PASTE_NAME(pass, layer) pass##layer
#define KOVA_ENTRY_NAME(pass, layer) KOVA_PASTE_NAME(pass, layer)
#define KOVA_ENTRY(pass) KOVA_ENTRY_NAME(pass, KOVA_SIMD_LAYER)

namespace kova {

using QpLayer = QpBlocks<KOVA_SIMD_LAYER>;
using UrlLayer = UrlBlocks<KOVA_SIMD_LAYER>;

KOVA_KERNEL_ENTRY int32_t KOVA_ENTRY(QuotedPrintableEncodeCount)(const uint8_t* p, int32_t length) {
  return QpEncodeCount<KOVA_SIMD_LAYER>(p, length);
}
KOVA_KERNEL_ENTRY void KOVA_ENTRY(QuotedPrintableEncodeWrite)(const uint8_t* p, int32_t length,
                                                              uint8_t* q, int32_t n) {
  QpEncodeWrite<KOVA_SIMD_LAYER>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t KOVA_ENTRY(QuotedPrintableDecodeCount)(const uint8_t* p, int32_t length) {
  return QpDecodeCount<QpLayer>(p, length);
}
KOVA_KERNEL_ENTRY void KOVA_ENTRY(QuotedPrintableDecodeWrite)(const uint8_t* p, int32_t length,
                                                              uint8_t* q, int32_t n) {
  QpDecodeWrite<QpLayer>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t KOVA_ENTRY(UrlComponentEncodeCount)(const uint8_t* p, int32_t length) {
  return UrlEncodeCount<UrlLayer>(p, length);
}
KOVA_KERNEL_ENTRY void KOVA_ENTRY(UrlComponentEncodeWrite)(const uint8_t* p, int32_t length,
                                                           uint8_t* q, int32_t n) {
  UrlEncodeWrite<UrlLayer>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t KOVA_ENTRY(UrlComponentDecodeCount)(const uint8_t* p, int32_t length) {
  return UrlDecodeCount<UrlLayer>(p, length);
}
KOVA_KERNEL_ENTRY void KOVA_ENTRY(UrlComponentDecodeWrite)(const uint8_t* p, int32_t length,
                                                           uint8_t* q, int32_t n) {
  UrlDecodeWrite<UrlLayer>(p, length, q, n);
}

}  // namespace kova

#undef KOVA_ENTRY
#undef KOVA_ENTRY_NAME
#undef KOVA_PASTE_NAME
