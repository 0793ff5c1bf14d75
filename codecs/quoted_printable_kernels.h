// The quoted-printable passes by instruction set. The scalar passes are the
// reference; every kernel gives the same bytes for every input, and each of
// its passes has the scalar pass's signature and effect, so it can stand in
// for it.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_KERNELS_H
#define KOVA_CODECS_QUOTED_PRINTABLE_KERNELS_H

#include <stdint.h>

namespace kova {

using QuotedPrintableCountFn = int32_t (*)(const uint8_t* p, int32_t length);
using QuotedPrintableWriteFn = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// The four passes of one instruction set, as one constant record.
struct QuotedPrintableKernel {
  QuotedPrintableCountFn encodeCount;
  QuotedPrintableWriteFn encodeWrite;
  QuotedPrintableCountFn decodeCount;
  QuotedPrintableWriteFn decodeWrite;
};

int32_t QuotedPrintableEncodeCountScalar(const uint8_t* p, int32_t length);
void QuotedPrintableEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t QuotedPrintableDecodeCountScalar(const uint8_t* p, int32_t length);
void QuotedPrintableDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t QuotedPrintableEncodeCountSsse3(const uint8_t* p, int32_t length);
void QuotedPrintableEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t QuotedPrintableDecodeCountSsse3(const uint8_t* p, int32_t length);
void QuotedPrintableDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t QuotedPrintableEncodeCountAvx2(const uint8_t* p, int32_t length);
void QuotedPrintableEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t QuotedPrintableDecodeCountAvx2(const uint8_t* p, int32_t length);
void QuotedPrintableDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t QuotedPrintableEncodeCountAvx512(const uint8_t* p, int32_t length);
void QuotedPrintableEncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t QuotedPrintableDecodeCountAvx512(const uint8_t* p, int32_t length);
void QuotedPrintableDecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

}  // namespace kova

#endif
