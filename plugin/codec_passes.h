// Each codec's passes in the one shape the frame takes, over the codecs' own
// signatures. No host types here: the benchmark times these same records.
#ifndef KOVA_PLUGIN_CODEC_PASSES_H
#define KOVA_PLUGIN_CODEC_PASSES_H

#include <stdint.h>

#include "../codecs/base64.h"
#include "../codecs/quoted_printable.h"
#include "../codecs/url_component.h"

namespace kova {

// What a codec gives the frame. `option` is the method's integer argument
// (the Base64 line width), 0 for the others. A counting pass returns the
// exact byte count of the result, or a negative value when the result would
// be too long for the host.
struct CodecPasses {
  void (*prepare)();  // may be null
  int32_t (*count)(const uint8_t* p, int32_t length, int32_t option);
  void (*write)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t option);
};

// Only the Base64 encoder reads `option` (its line width).
inline constexpr CodecPasses kBase64Encoder = {
    nullptr,
    [](const uint8_t*, int32_t length, int32_t lineWrap) {
      return Base64EncodeCount(length, lineWrap);
    },
    Base64EncodeWrite,
};
inline constexpr CodecPasses kBase64Decoder = {
    BuildBase64DecodeTable,
    [](const uint8_t* p, int32_t length, int32_t) { return Base64DecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      Base64DecodeWrite(p, length, q, n);
    },
};
inline constexpr CodecPasses kQuotedPrintableEncoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return QuotedPrintableEncodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      QuotedPrintableEncodeWrite(p, length, q, n);
    },
};
inline constexpr CodecPasses kQuotedPrintableDecoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return QuotedPrintableDecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      QuotedPrintableDecodeWrite(p, length, q, n);
    },
};
inline constexpr CodecPasses kUrlComponentEncoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return UrlComponentEncodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      UrlComponentEncodeWrite(p, length, q, n);
    },
};
inline constexpr CodecPasses kUrlComponentDecoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return UrlComponentDecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      UrlComponentDecodeWrite(p, length, q, n);
    },
};

}  // namespace kova

#endif
