// The AVX-512 kernel (F, BW, VL, VBMI, VBMI2): Base64, URL components and
// the quoted-printable decoder by walks of their own over the 64-byte Zmm
// layer (base64_avx512.h, url_component_avx512.h,
// quoted_printable_decode_avx512.h); the quoted-printable encoder by the
// shared walk over the 32-byte Avx512 layer. Compiled with this set's flags
// alone (cmake/instruction_sets.cmake).
#include "simd_avx512.h"
#include "vector_kernel.h"

#include "../base64_avx512.h"
#include "../quoted_printable_decode_avx512.h"
#include "../url_component_avx512.h"

namespace kova {

extern const Kernel kAvx2Kernel;

namespace {

// On short inputs the quoted-printable decoder's 64-byte blocks leave too
// much to its scalar steps, and the avx2 kernel's decoder is faster (the
// wide one ran 0.45 to 0.9 of it through the passes at 64 and 256 bytes).
// In 32-bit code it takes its early ends and its text out of registers and
// runs at 0.4 to 0.6 of the avx2 decoder at any length, so there it is not
// used at all.
#if defined(__i386__)
constexpr int32_t kQpDecodeWideFrom = INT32_MAX;
#else
constexpr int32_t kQpDecodeWideFrom = 512;
#endif

KOVA_KERNEL_ENTRY void Base64EncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n, int32_t lineWrap) {
  Base64Wide<Zmm>::EncodeWrite(p, length, q, n, lineWrap);
}
KOVA_KERNEL_ENTRY int32_t Base64DecodeCountAvx512(const uint8_t* p, int32_t length, int32_t) {
  return Base64Wide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void Base64DecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                               int32_t n, int32_t) {
  Base64Wide<Zmm>::DecodeWrite(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountAvx512(const uint8_t* p, int32_t length,
                                                           int32_t option) {
  if (length < kQpDecodeWideFrom) {
    return kAvx2Kernel[Method::DecodeQuotedPrintable].count(p, length, option);
  }
  return QpDecodeWide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteAvx512(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n, int32_t option) {
  if (length < kQpDecodeWideFrom) {
    return kAvx2Kernel[Method::DecodeQuotedPrintable].write(p, length, q, n, option);
  }
  QpDecodeWide<Zmm>::DecodeWrite(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t UrlComponentEncodeCountAvx512(const uint8_t* p, int32_t length, int32_t) {
  return UrlWide<Zmm>::EncodeCount(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentEncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n, int32_t) {
  UrlWide<Zmm>::EncodeWrite(p, length, q, n);
}
KOVA_KERNEL_ENTRY int32_t UrlComponentDecodeCountAvx512(const uint8_t* p, int32_t length, int32_t) {
  return UrlWide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void UrlComponentDecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q,
                                                     int32_t n, int32_t) {
  UrlWide<Zmm>::DecodeWrite(p, length, q, n);
}

constexpr Kernel MakeAvx512Kernel() {
  // The quoted-printable encoder: the shared walk over this set's 32-byte
  // layer; every other method by this kernel's own walks.
  Kernel k = VectorKernel<Avx512>("avx512");
  k[Method::EncodeBase64] = {Base64EncodeCountScalar, Base64EncodeWriteAvx512};
  k[Method::DecodeBase64] = {Base64DecodeCountAvx512, Base64DecodeWriteAvx512};
  k[Method::DecodeQuotedPrintable] = {QuotedPrintableDecodeCountAvx512,
                                      QuotedPrintableDecodeWriteAvx512};
  k[Method::EncodeURLComponent] = {UrlComponentEncodeCountAvx512, UrlComponentEncodeWriteAvx512};
  k[Method::DecodeURLComponent] = {UrlComponentDecodeCountAvx512, UrlComponentDecodeWriteAvx512};
  return k;
}

}  // namespace

extern const Kernel kAvx512Kernel;
const Kernel kAvx512Kernel = MakeAvx512Kernel();

}  // namespace kova
