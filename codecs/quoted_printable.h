// Quoted-printable: an encoder that keeps every line to 76 characters with
// soft line breaks, and a lenient decoder that drops the spaces and tabs
// ending a line.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_H
#define KOVA_CODECS_QUOTED_PRINTABLE_H

#include <stdint.h>

#include "result_length.h"

namespace kova {

int32_t QuotedPrintableEncodeCount(const uint8_t* p, int32_t length);
void QuotedPrintableEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

int32_t QuotedPrintableDecodeCount(const uint8_t* p, int32_t length);
void QuotedPrintableDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n);

}  // namespace kova

#endif
