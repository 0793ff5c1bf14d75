// Quoted-printable: an encoder that keeps every line to 76 characters with
// soft line breaks, and a lenient decoder that drops the spaces and tabs
// ending a line.
#ifndef KOVA_CODECS_QUOTED_PRINTABLE_H
#define KOVA_CODECS_QUOTED_PRINTABLE_H

#include <stdint.h>

#include "result_length.h"

namespace kova {

// The scalar passes, the reference for every kernel, in the kernel record's
// shape (no option). The rules themselves are in quoted_printable_walk.h.
CountPassFn QuotedPrintableEncodeCountScalar, QuotedPrintableDecodeCountScalar;
WritePassFn QuotedPrintableEncodeWriteScalar, QuotedPrintableDecodeWriteScalar;

}  // namespace kova

#endif
