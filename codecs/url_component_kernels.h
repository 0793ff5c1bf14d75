// The URL-component passes by instruction set. The scalar passes are the
// reference; every kernel gives the same bytes for every input, and each of
// its passes has the scalar pass's signature and effect, so it can stand in
// for it.
#ifndef KOVA_CODECS_URL_COMPONENT_KERNELS_H
#define KOVA_CODECS_URL_COMPONENT_KERNELS_H

#include <stdint.h>

namespace kova {

using UrlCountFn = int32_t (*)(const uint8_t* p, int32_t length);
using UrlWriteFn = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

// The four passes of one instruction set, as one constant record.
struct UrlComponentKernel {
  UrlCountFn encodeCount;
  UrlWriteFn encodeWrite;
  UrlCountFn decodeCount;
  UrlWriteFn decodeWrite;
};

int32_t UrlComponentEncodeCountScalar(const uint8_t* p, int32_t length);
void UrlComponentEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t UrlComponentDecodeCountScalar(const uint8_t* p, int32_t length);
void UrlComponentDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t UrlComponentEncodeCountSsse3(const uint8_t* p, int32_t length);
void UrlComponentEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t UrlComponentDecodeCountSsse3(const uint8_t* p, int32_t length);
void UrlComponentDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t UrlComponentEncodeCountAvx2(const uint8_t* p, int32_t length);
void UrlComponentEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t UrlComponentDecodeCountAvx2(const uint8_t* p, int32_t length);
void UrlComponentDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t UrlComponentEncodeCountAvx512(const uint8_t* p, int32_t length);
void UrlComponentEncodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);
int32_t UrlComponentDecodeCountAvx512(const uint8_t* p, int32_t length);
void UrlComponentDecodeWriteAvx512(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

}  // namespace kova

#endif
