// The six methods the module registers, and the registration itself.
#ifndef KOVA_PLUGIN_METHODS_H
#define KOVA_PLUGIN_METHODS_H

#include "../abi/kova_abi.h"

namespace kova {

HostString KOVA_CALL EncodeBase64(HostString data, int32_t lineWrap);
HostString KOVA_CALL DecodeBase64(HostString data, TextEncoding encoding);
HostString KOVA_CALL EncodeQuotedPrintable(HostString data);
HostString KOVA_CALL DecodeQuotedPrintable(HostString data, TextEncoding encoding);
HostString KOVA_CALL EncodeURLComponent(HostString data);
HostString KOVA_CALL DecodeURLComponent(HostString data, TextEncoding encoding);

// Hands every record to PluginRegisterMethod, in registration order.
void RegisterMethods();

}  // namespace kova

#endif
