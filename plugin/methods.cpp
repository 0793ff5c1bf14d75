#include "methods.h"

#include <utility>

#include "method_frame.h"
#include "service_cache.h"

namespace kova {
namespace {

// The three shapes of a method's entry, as the host calls it.
enum class Shape {
  Encoder,            // (data) As String, tagged US-ASCII
  EncoderWithOption,  // (data, an Integer the passes take) As String
  Decoder,            // (data, encoding) As String, in the caller's encoding
};

// One row per method, in registration order: the text the host parses, the
// shape of its entry and the kernel record's passes it runs.
struct MethodRow {
  const char* declaration;
  Shape shape;
  Method method;
};
constexpr MethodRow kMethodRows[] = {
    {"EncodeBase64(data As String, lineWrap As Integer = 76) As String", Shape::EncoderWithOption,
     Method::EncodeBase64},
    {"DecodeBase64(data As String, encoding as TextEncoding = nil) As String", Shape::Decoder,
     Method::DecodeBase64},
    {"EncodeQuotedPrintable(data As String) As String", Shape::Encoder,
     Method::EncodeQuotedPrintable},
    {"DecodeQuotedPrintable(data As String, encoding as TextEncoding = nil) As String",
     Shape::Decoder, Method::DecodeQuotedPrintable},
    {"EncodeURLComponent(data As String) As String", Shape::Encoder, Method::EncodeURLComponent},
    {"DecodeURLComponent(data As String, encoding as TextEncoding = nil) As String", Shape::Decoder,
     Method::DecodeURLComponent},
};
constexpr int kRowCount = sizeof kMethodRows / sizeof kMethodRows[0];

// The entries, one template per shape.
template <Method m>
HostString KOVA_CALL EncoderEntry(HostString data) {
  return RunMethodFrame(FrameKind::Encoder, data, m, 0, nullptr);
}
template <Method m>
HostString KOVA_CALL EncoderWithOptionEntry(HostString data, int32_t option) {
  return RunMethodFrame(FrameKind::Encoder, data, m, option, nullptr);
}
template <Method m>
HostString KOVA_CALL DecoderEntry(HostString data, TextEncoding encoding) {
  return RunMethodFrame(FrameKind::Decoder, data, m, 0, encoding);
}

template <int i>
void* EntryOf() {
  constexpr MethodRow row = kMethodRows[i];
  if constexpr (row.shape == Shape::Encoder) {
    return reinterpret_cast<void*>(&EncoderEntry<row.method>);
  } else if constexpr (row.shape == Shape::EncoderWithOption) {
    return reinterpret_cast<void*>(&EncoderWithOptionEntry<row.method>);
  } else {
    return reinterpret_cast<void*>(&DecoderEntry<row.method>);
  }
}

template <int... i>
struct Definitions {
  // The host keeps these addresses, so the records and their texts live as
  // long as the module.
  static inline const MethodDefinition kRecords[] = {
      {EntryOf<i>(), nullptr, kMethodRows[i].declaration, 4, 0, 0}...};
};
template <int... i>
constexpr auto MakeDefinitions(std::integer_sequence<int, i...>) {
  return Definitions<i...>{};
}
using AllDefinitions = decltype(MakeDefinitions(std::make_integer_sequence<int, kRowCount>()));

}  // namespace

void RegisterMethods() {
  for (const MethodDefinition& definition : AllDefinitions::kRecords) {
    // Asked again for each record, so a host that never supplies it is
    // asked once per record and one that does is asked once.
    if (auto registerMethod = Obtain<PluginRegisterMethodFn>(Service::RegisterMethod)) {
      registerMethod(&definition);
    }
  }
}

}  // namespace kova
