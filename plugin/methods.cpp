#include "methods.h"

#include "method_frame.h"
#include "service_cache.h"

namespace kova {
namespace {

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
