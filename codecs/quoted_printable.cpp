#include "quoted_printable.h"

#include "kernels.h"
#include "quoted_printable_walk.h"
#include "sinks.h"

namespace kova {

int32_t QuotedPrintableEncodeCountScalar(const uint8_t* p, int32_t length) {
  CountSink sink;
  EncodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

// n is what the counting pass gave for this same walk, so the walk itself
// stops after exactly n bytes.
void QuotedPrintableEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  WriteSink sink{q};
  EncodeQuotedPrintableWalk(p, length, sink);
}

int32_t QuotedPrintableDecodeCountScalar(const uint8_t* p, int32_t length) {
  CountSink sink;
  DecodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

void QuotedPrintableDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  WriteSink sink{q};
  DecodeQuotedPrintableWalk(p, length, sink);
}

int32_t QuotedPrintableEncodeCount(const uint8_t* p, int32_t length) {
  return ChosenKernel().quotedPrintable.encodeCount(p, length);
}

void QuotedPrintableEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  ChosenKernel().quotedPrintable.encodeWrite(p, length, q, n);
}

int32_t QuotedPrintableDecodeCount(const uint8_t* p, int32_t length) {
  return ChosenKernel().quotedPrintable.decodeCount(p, length);
}

void QuotedPrintableDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  ChosenKernel().quotedPrintable.decodeWrite(p, length, q, n);
}

}  // namespace kova
