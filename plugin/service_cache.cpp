#include "service_cache.h"

#include <atomic>

namespace kova {
namespace {

// How a slot is filled: through the resolver by name, or, for the
// host-language global methods, through KOVALoadGlobalMethod by declaration.
struct ServiceSource {
  const char* resolverName;
  const char* globalDeclaration;
};

// In the order of enum Service.
constexpr ServiceSource kServiceSources[kServiceCount] = {
    {"KOVALockString", nullptr},
    {"StringGetCString", nullptr},
    {"KOVALoadGlobalMethod", nullptr},
    {nullptr, "LenB( s as string ) as integer"},
    {"KOVABuildString", nullptr},
    {"KOVAUnlockString", nullptr},
    {"KOVASetStringEncoding", nullptr},
    {nullptr, "DefineEncoding( s as String, enc as TextEncoding ) as String"},
    {"PluginRegisterMethod", nullptr},
};

// Slots and resolver are whole pointer-sized words read and written
// atomically; two threads filling one slot store the same answer, so no
// lock and no read-modify-write is needed.
struct ServiceCache {
  std::atomic<void*> slots[kServiceCount];
};

std::atomic<HostResolver> storedResolver{nullptr};
ServiceCache serviceCache{};

void* AskHost(const ServiceSource& source) {
  if (source.resolverName != nullptr) {
    HostResolver resolver = storedResolver.load(std::memory_order_relaxed);
    return resolver != nullptr ? resolver(source.resolverName) : nullptr;
  }
  auto loadGlobalMethod = Obtain<KOVALoadGlobalMethodFn>(Service::LoadGlobalMethod);
  return loadGlobalMethod != nullptr ? loadGlobalMethod(nullptr, source.globalDeclaration)
                                     : nullptr;
}

}  // namespace

void StoreResolver(HostResolver resolver) {
  storedResolver.store(resolver, std::memory_order_relaxed);
}

void* ObtainService(Service service) {
  const int index = static_cast<int>(service);
  std::atomic<void*>& slot = serviceCache.slots[index];
  void* pointer = slot.load(std::memory_order_relaxed);
  if (pointer != nullptr) return pointer;
  pointer = AskHost(kServiceSources[index]);
  // A stored pointer is never replaced; a null answer is not kept.
  if (pointer != nullptr) slot.store(pointer, std::memory_order_relaxed);
  return pointer;
}

}  // namespace kova
