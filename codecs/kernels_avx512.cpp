// The kernels for AVX-512: Base64, URL components and the quoted-printable
// decoder by walks of their own over 64-byte blocks (base64_avx512.h,
// url_component_avx512.h, quoted_printable_decode_avx512.h); the
// quoted-printable encoder by the shared walk over the 32-byte Avx512
// layer. Compiled with this set's flags alone.
#include "simd_avx512.h"

#include "base64_avx512.h"
#include "base64_kernels.h"
#include "quoted_printable_decode_avx512.h"
#include "quoted_printable_encode_simd.h"
#include "quoted_printable_kernels.h"
#include "url_component_avx512.h"
#include "url_component_kernels.h"

// In 32-bit code the quoted-printable decoder's block still takes its
// early ends and its text out of registers, and runs at 0.4 to 0.6 of the
// avx2 kernel's decoder there (the URL and Base64 walks, whose masks stay
// in opmask registers, gain); so on 32-bit targets that decoder's passes
// are the avx2 kernel's.
#if defined(__i386__)
#define KOVA_QP_DECODE_FROM_AVX2 1
#else
#define KOVA_QP_DECODE_FROM_AVX2 0
#endif

namespace kova {

// On short inputs the quoted-printable decoder's 64-byte blocks leave too
// much to its scalar steps, and the avx2 kernel's decoder is faster (the
// wide one ran 0.45 to 0.9 of it through the passes at 64 and 256 bytes).
constexpr int32_t kQpDecodeWideFrom = 512;

KOVA_KERNEL_ENTRY int32_t QuotedPrintableEncodeCountAvx512(const uint8_t* p, int32_t length) {
  return QpEncodeCount<Avx512>(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteAvx512(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n) {
  QpEncodeWrite<Avx512>(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountAvx512(const uint8_t* p, int32_t length) {
#if KOVA_QP_DECODE_FROM_AVX2
  return QuotedPrintableDecodeCountAvx2(p, length);
#else
  if (length < kQpDecodeWideFrom) return QuotedPrintableDecodeCountAvx2(p, length);
  return QpDecodeWide<Zmm>::DecodeCount(p, length);
#endif
}
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteAvx512(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n) {
#if KOVA_QP_DECODE_FROM_AVX2
  QuotedPrintableDecodeWriteAvx2(p, length, q, n);
#else
  if (length < kQpDecodeWideFrom) return QuotedPrintableDecodeWriteAvx2(p, length, q, n);
  QpDecodeWide<Zmm>::DecodeWrite(p, length, q, n);
#endif
}
KOVA_KERNEL_ENTRY int32_t UrlComponentEncodeCountAvx512(const uint8_t* p, int32_t length) {
  return UrlWide<Zmm>::EncodeCount(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentEncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n) {
  UrlWide<Zmm>::EncodeWrite(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t UrlComponentDecodeCountAvx512(const uint8_t* p, int32_t length) {
  return UrlWide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentDecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n) {
  UrlWide<Zmm>::DecodeWrite(p, length, q, n);
}
KOVA_KERNEL_ENTRY void Base64EncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n, int32_t lineWrap) {
  Base64Wide<Zmm>::EncodeWrite(p, length, q, n, lineWrap);
}
KOVA_KERNEL_ENTRY int32_t Base64DecodeCountAvx512(const uint8_t* p, int32_t length) {
  return Base64Wide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void Base64DecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n) {
  Base64Wide<Zmm>::DecodeWrite(p, length, q, n);
}

}  // namespace kova
