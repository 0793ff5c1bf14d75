// The scalar quoted-printable passes: the walks of quoted_printable_walk.h
// over the counting and the writing sink.
#include "quoted_printable.h"

#include "quoted_printable_walk.h"
#include "sinks.h"

namespace kova {

int32_t QuotedPrintableEncodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  CountSink sink;
  EncodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

// n is what the counting pass gave for this same walk, so the walk itself
// stops after exactly n bytes.
void QuotedPrintableEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t,
                                      int32_t) {
  WriteSink sink{q};
  EncodeQuotedPrintableWalk(p, length, sink);
}

int32_t QuotedPrintableDecodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  CountSink sink;
  DecodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

void QuotedPrintableDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t,
                                      int32_t) {
  WriteSink sink{q};
  DecodeQuotedPrintableWalk(p, length, sink);
}

}  // namespace kova
