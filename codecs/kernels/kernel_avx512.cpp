// The AVX-512 kernel (F, BW, VL, VBMI, VBMI2): every method by walks of its
// own over the 64-byte Zmm layer (base64_avx512.h, url_component_avx512.h,
// quoted_printable_decode_avx512.h, quoted_printable_encode_avx512.h).
// Compiled with this set's flags alone (cmake/instruction_sets.cmake).
#include <string.h>

#include "simd_avx512.h"
#include "vector_kernel.h"

#include "../base64_avx512.h"
#include "../quoted_printable_decode_avx512.h"
#include "../quoted_printable_encode_avx512.h"
#include "../url_component_avx512.h"

namespace kova {

// In kernel_avx2.cpp. Hidden, as the module's every symbol but its entry:
// declared without it, 32-bit position-independent code called them
// through the procedure linkage table, with the GOT's address made first.
[[gnu::visibility("hidden")]] KOVA_KERNEL_ENTRY int32_t
QuotedPrintableEncodeCountAvx2(const uint8_t* p, int32_t length, int32_t option);
[[gnu::visibility("hidden")]] KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteAvx2(
    const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t option);

namespace {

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
// The wide quoted-printable encoder stages a chunk's text and decides its
// lines a step a line. Against the shared walk at 64 KiB on x86_64 (the
// walks alone, interleaved in one process): its count ran at 0.7 to 0.75
// of the shared count on text and mail-like text and at about 3 times it
// on random bytes; its writer at 1.5 to 1.6 times on mail-like text and
// 2.6 to 2.7 on random bytes. So the count takes it for input that is
// mostly escapes, by a sample of the first bytes, and the writer where the
// result is longer than the input by the part below or more (both walks
// give the same text, so the passes need not agree on which runs); short
// input takes neither. Other input is counted by its lines (LinesCount),
// at 1.4 to 1.5 times the shared count on text and mail-like text, which
// counts what that leaves (the data's last line, a line too wide).
// In 32-bit code the shared walk is the avx2 kernel's own passes: compiled
// with this set's flags it ran at 0.92 to 0.97 of them on the 32-bit DLL
// (over either layer: the same source, other code).
constexpr int32_t kQpEncodeWideFrom = 256;
// The writer's walk where the result is longer than the input by this
// part of it or more. With whole blocks staged apart from the data's last
// ones, its writer on x86_64 ran at 1.15 to 1.2 times the shared one on
// text with an escape every 60 bytes or so (a twenty-fourth longer) and at
// 0.78 on plain ASCII. Below a kilobyte, where its set-up weighs more,
// it keeps the sixteenth it was chosen at before, and so does 32-bit code,
// where the shared walk still led on that text.
constexpr int32_t QpEncodeWideLonger(int32_t length) {
  return sizeof(void*) == 8 && length >= 1024 ? 32 : 16;
}
// Below that part, its sparse form (a block with no escape staged as it
// stands) where it is not behind the shared writer on text with an escape
// every 100 bytes or so, through the frame: in 32-bit code from 256 bytes
// on (1.06 to 1.22 times), on x86_64 from a kilobyte on (level with it;
// 0.97 at 256 bytes).
constexpr bool QpEncodeSparseWide(int32_t length) { return sizeof(void*) == 4 || length >= 1024; }
int32_t SharedEncodeCount(const uint8_t* p, int32_t length, int32_t option) {
#if defined(__i386__)
  return QuotedPrintableEncodeCountAvx2(p, length, option);
#else
  return QuotedPrintableEncodeCountVector<Avx512>(p, length, option);
#endif
}
void SharedEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t option) {
#if defined(__i386__)
  QuotedPrintableEncodeWriteAvx2(p, length, q, n, option);
#else
  QuotedPrintableEncodeWriteVector<Avx512>(p, length, q, n, option);
#endif
}
// The choice of walk for input long enough to sample, out of line: in
// 32-bit code the entries below then hold no vector and need no realigned
// stack of their own, so that a short string goes to the avx2 kernel's
// passes for the cost of a call (inlined, the sample's vectors made every
// call realign and spill, and 16 bytes took a third longer).
[[gnu::noinline]] KOVA_KERNEL_ENTRY int32_t QpEncodeCountSampled(const uint8_t* p, int32_t length,
                                                                 int32_t option) {
  if (QpEncodeWide<Zmm>::MostlyEscaped(p, length)) return QpEncodeWide<Zmm>::EncodeCount(p, length);
  return QpEncodeWide<Zmm>::LinesCount(
      p, length, [option](const uint8_t* s, int32_t k) { return SharedEncodeCount(s, k, option); });
}
// The writer's choice too, so that the entry below tests the length alone:
// with the result's length in it as well, 32-bit code stored every
// argument back before its jump to the shared walk (a short string's
// path; through the frame the difference was below the noise).
[[gnu::noinline]] KOVA_KERNEL_ENTRY void QpEncodeWriteSampled(const uint8_t* p, int32_t length,
                                                              uint8_t* q, int32_t n,
                                                              int32_t option) {
  if (n == length) {
    // No escape and no soft break: the text is the input.
    memcpy(q, p, static_cast<size_t>(n));
    return;
  }
  if (n - length >= length / QpEncodeWideLonger(length)) {
    return QpEncodeWide<Zmm>::EncodeWrite(p, length, q, n);
  }
  if (QpEncodeSparseWide(length)) return QpEncodeWide<Zmm>::EncodeWrite<true>(p, length, q, n);
  SharedEncodeWrite(p, length, q, n, option);
}
int32_t QuotedPrintableEncodeCountAvx512(const uint8_t* p, int32_t length, int32_t option) {
  if (length < kQpEncodeWideFrom) return SharedEncodeCount(p, length, option);
  return QpEncodeCountSampled(p, length, option);
}
void QuotedPrintableEncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                                      int32_t option) {
  if (length < kQpEncodeWideFrom) return SharedEncodeWrite(p, length, q, n, option);
  QpEncodeWriteSampled(p, length, q, n, option);
}
KOVA_KERNEL_ENTRY int32_t QuotedPrintableDecodeCountAvx512(const uint8_t* p, int32_t length,
                                                           int32_t) {
  return QpDecodeWide<Zmm>::DecodeCount(p, length);
}
KOVA_KERNEL_ENTRY void QuotedPrintableDecodeWriteAvx512(const uint8_t* p, int32_t length,
                                                        uint8_t* q, int32_t n, int32_t) {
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
  // Every method by this kernel's own walks (the quoted-printable
  // encoder's shared walk in 32-bit code by the avx2 kernel's, above).
  Kernel k = VectorKernel<Avx512>("avx512");
  k[Method::EncodeBase64] = {Base64EncodeCountScalar, Base64EncodeWriteAvx512};
  k[Method::DecodeBase64] = {Base64DecodeCountAvx512, Base64DecodeWriteAvx512};
  k[Method::EncodeQuotedPrintable] = {QuotedPrintableEncodeCountAvx512,
                                      QuotedPrintableEncodeWriteAvx512};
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
