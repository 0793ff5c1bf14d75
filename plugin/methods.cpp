#include "methods.h"

#include "../codecs/base64.h"
#include "../codecs/quoted_printable.h"
#include "../codecs/url_component.h"
#include "method_frame.h"
#include "service_cache.h"

namespace kova {
namespace {

// The frame's uniform pass shapes over each codec's own signatures; only the
// Base64 encoder reads `option` (its line width).
constexpr CodecPasses kBase64Encoder = {
    nullptr,
    [](const uint8_t*, int32_t length, int32_t lineWrap) {
      return Base64EncodeCount(length, lineWrap);
    },
    Base64EncodeWrite,
};
constexpr CodecPasses kBase64Decoder = {
    BuildBase64DecodeTable,
    [](const uint8_t* p, int32_t length, int32_t) { return Base64DecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      Base64DecodeWrite(p, length, q, n);
    },
};
constexpr CodecPasses kQuotedPrintableEncoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return QuotedPrintableEncodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      QuotedPrintableEncodeWrite(p, length, q, n);
    },
};
constexpr CodecPasses kQuotedPrintableDecoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return QuotedPrintableDecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      QuotedPrintableDecodeWrite(p, length, q, n);
    },
};
constexpr CodecPasses kUrlComponentEncoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return UrlComponentEncodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      UrlComponentEncodeWrite(p, length, q, n);
    },
};
constexpr CodecPasses kUrlComponentDecoder = {
    nullptr,
    [](const uint8_t* p, int32_t length, int32_t) { return UrlComponentDecodeCount(p, length); },
    [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) {
      UrlComponentDecodeWrite(p, length, q, n);
    },
};

// The registration table, in registration order: the host keeps these
// addresses, so the records and their texts live as long as the module.
const MethodDefinition kMethodDefinitions[] = {
    {reinterpret_cast<void*>(&EncodeBase64), nullptr,
     "EncodeBase64(data As String, lineWrap As Integer = 76) As String", 4, 0, 0},
    {reinterpret_cast<void*>(&DecodeBase64), nullptr,
     "DecodeBase64(data As String, encoding as TextEncoding = nil) As String", 4, 0, 0},
    {reinterpret_cast<void*>(&EncodeQuotedPrintable), nullptr,
     "EncodeQuotedPrintable(data As String) As String", 4, 0, 0},
    {reinterpret_cast<void*>(&DecodeQuotedPrintable), nullptr,
     "DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String", 4, 0, 0},
    {reinterpret_cast<void*>(&EncodeURLComponent), nullptr,
     "EncodeURLComponent(data As String) As String", 4, 0, 0},
    {reinterpret_cast<void*>(&DecodeURLComponent), nullptr,
     "DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String", 4, 0, 0},
};

}  // namespace

HostString KOVA_CALL EncodeBase64(HostString data, int32_t lineWrap) {
  return RunMethodFrame(FrameKind::Encoder, data, kBase64Encoder, lineWrap, nullptr);
}
HostString KOVA_CALL DecodeBase64(HostString data, TextEncoding encoding) {
  return RunMethodFrame(FrameKind::Decoder, data, kBase64Decoder, 0, encoding);
}
HostString KOVA_CALL EncodeQuotedPrintable(HostString data) {
  return RunMethodFrame(FrameKind::Encoder, data, kQuotedPrintableEncoder, 0, nullptr);
}
HostString KOVA_CALL DecodeQuotedPrintable(HostString data, TextEncoding encoding) {
  return RunMethodFrame(FrameKind::Decoder, data, kQuotedPrintableDecoder, 0, encoding);
}
HostString KOVA_CALL EncodeURLComponent(HostString data) {
  return RunMethodFrame(FrameKind::Encoder, data, kUrlComponentEncoder, 0, nullptr);
}
HostString KOVA_CALL DecodeURLComponent(HostString data, TextEncoding encoding) {
  return RunMethodFrame(FrameKind::Decoder, data, kUrlComponentDecoder, 0, encoding);
}

void RegisterMethods() {
  for (const MethodDefinition& definition : kMethodDefinitions) {
    // Asked again for each record, so a host that never supplies it is
    // asked once per record and one that does is asked once.
    if (auto registerMethod = Obtain<PluginRegisterMethodFn>(Service::RegisterMethod)) {
      registerMethod(&definition);
    }
  }
}

}  // namespace kova
