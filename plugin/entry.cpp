// The module's only export. The host calls it once after loading, with the
// resolver every service is later looked up through.
#include "../abi/kova_abi.h"
#include "methods.h"
#include "service_cache.h"

#if defined(_WIN32)
#define KOVA_EXPORT __declspec(dllexport)
#else
#define KOVA_EXPORT __attribute__((visibility("default")))
#endif

extern "C" KOVA_EXPORT void KOVA_CALL KOVAPluginMain(HostResolver resolver) {
  kova::StoreResolver(resolver);
  // Asked once and not kept: the version is reported only here.
  void* reportVersion = resolver != nullptr ? resolver("RegisterPluginVersion") : nullptr;
  if (reportVersion != nullptr) {
    reinterpret_cast<RegisterPluginVersionFn>(reportVersion)(KOVA_INTERFACE_VERSION);
  }
  kova::RegisterMethods();
}
