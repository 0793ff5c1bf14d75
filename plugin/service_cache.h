// The host's services, each looked up by name on first use and then kept.
// A null answer is not kept, so a service the host supplies only later is
// taken up at the next use.
#ifndef KOVA_PLUGIN_SERVICE_CACHE_H
#define KOVA_PLUGIN_SERVICE_CACHE_H

#include "../abi/kova_abi.h"

namespace kova {

// One slot per service the methods and the registration use.
enum class Service {
  LockString,
  GetCString,
  LoadGlobalMethod,
  LenB,
  BuildString,
  UnlockString,
  SetStringEncoding,
  DefineEncoding,
  RegisterMethod,
};
inline constexpr int kServiceCount = 9;

// Replaces the resolver every later look-up goes through.
void StoreResolver(HostResolver resolver);

// The slot's pointer, asking the host when the slot is still empty; null
// when the host does not supply the service (yet).
void* ObtainService(Service service);

template <class Fn>
Fn Obtain(Service service) {
  return reinterpret_cast<Fn>(ObtainService(service));
}

}  // namespace kova

#endif
