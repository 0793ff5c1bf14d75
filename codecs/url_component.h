// Percent-encoding of one URL component: the 65 bytes of UrlSafeSet stand
// for themselves, every other byte becomes "%" and two upper-case digits.
#ifndef KOVA_CODECS_URL_COMPONENT_H
#define KOVA_CODECS_URL_COMPONENT_H

#include <stdint.h>

#include "result_length.h"

namespace kova {

// 1 for the ASCII letters and digits, "-", "." and "_"; 0 for the rest.
extern const uint8_t UrlSafeSet[256];

int32_t UrlComponentEncodeCount(const uint8_t* p, int32_t length);
void UrlComponentEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t UrlComponentDecodeCount(const uint8_t* p, int32_t length);
void UrlComponentDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

}  // namespace kova

#endif
