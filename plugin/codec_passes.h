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
// The passes of a codec that takes no option, in the frame's shape.
template <int32_t (*Count)(const uint8_t*, int32_t),
          void (*Write)(const uint8_t*, int32_t, uint8_t*, int32_t)>
constexpr CodecPasses WithoutOption(void (*prepare)() = nullptr) {
  return {prepare, [](const uint8_t* p, int32_t length, int32_t) { return Count(p, length); },
          [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
            Write(p, length, q, n);
          }};
}

inline constexpr CodecPasses kBase64Decoder =
    WithoutOption<Base64DecodeCount, Base64DecodeWrite>(BuildBase64DecodeTable);
inline constexpr CodecPasses kQuotedPrintableEncoder =
    WithoutOption<QuotedPrintableEncodeCount, QuotedPrintableEncodeWrite>();
inline constexpr CodecPasses kQuotedPrintableDecoder =
    WithoutOption<QuotedPrintableDecodeCount, QuotedPrintableDecodeWrite>();
inline constexpr CodecPasses kUrlComponentEncoder =
    WithoutOption<UrlComponentEncodeCount, UrlComponentEncodeWrite>();
inline constexpr CodecPasses kUrlComponentDecoder =
    WithoutOption<UrlComponentDecodeCount, UrlComponentDecodeWrite>();

}  // namespace kova

#endif
