// The scalar quoted-printable passes: the walks of quoted_printable_walk.h
// over the counting and the writing sink. A writer's n is what the count
// gave for this same walk, so the walk itself stops after exactly n bytes.
#include "quoted_printable.h"

#include "quoted_printable_walk.h"
#include "sinks.h"

namespace kova {

int32_t QuotedPrintableEncodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  return CountOf([&](auto& sink) { EncodeQuotedPrintableWalk(p, length, sink); });
}
void QuotedPrintableEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t,
                                      int32_t) {
  WriteOf(q, [&](auto& sink) { EncodeQuotedPrintableWalk(p, length, sink); });
}

int32_t QuotedPrintableDecodeCountScalar(const uint8_t* p, int32_t length, int32_t) {
  return CountOf([&](auto& sink) { DecodeQuotedPrintableWalk(p, length, sink); });
}
void QuotedPrintableDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t,
                                      int32_t) {
  WriteOf(q, [&](auto& sink) { DecodeQuotedPrintableWalk(p, length, sink); });
}

}  // namespace kova
