// A module that breaks the host's rules on purpose, for the tool's test:
// its EncodeBase64 unlocks its input twice, having locked it never, and
// returns a result as if all were well. A host notes that and goes on; the
// tool must not pass the result on as a success.
#include "../../abi/kova_abi.h"

#if defined(_WIN32)
#define KOVA_EXPORT __declspec(dllexport)
#else
#define KOVA_EXPORT __attribute__((visibility("default")))
#endif

namespace {

KOVAUnlockStringFn unlockString;
KOVABuildStringFn buildString;

HostString KOVA_CALL EncodeTwiceUnlocked(HostString data, int32_t) {
  unlockString(data);
  unlockString(data);
  return buildString("result", 6);
}

const MethodDefinition kDefinition = {
    reinterpret_cast<void*>(&EncodeTwiceUnlocked),
    nullptr,
    "EncodeBase64(data As String, lineWrap As Integer = 76) As String",
    4,
    0,
    0};

}  // namespace

extern "C" KOVA_EXPORT void KOVA_CALL KOVAPluginMain(HostResolver resolver) {
  unlockString = reinterpret_cast<KOVAUnlockStringFn>(resolver("KOVAUnlockString"));
  buildString = reinterpret_cast<KOVABuildStringFn>(resolver("KOVABuildString"));
  auto registerMethod = reinterpret_cast<PluginRegisterMethodFn>(resolver("PluginRegisterMethod"));
  if (unlockString != nullptr && buildString != nullptr && registerMethod != nullptr) {
    registerMethod(&kDefinition);
  }
}
