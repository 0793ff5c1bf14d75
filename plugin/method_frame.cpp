/*
 * Carries one codec call from the host's input string to a new host string: lock the data, count
 * the output, have the host build a string of that size, write into it, unlock the data, then
 * settle the encoding. Services are looked up where they are used and tested for null first. The
 * call returns null for null data, a negative count, or a result that cannot be built or reached.
 */
#include "method_frame.h"

#include "service_cache.h"

namespace kova {
namespace {

void UnlockIfHeld(HostString s, bool held) {
  if (!held) return;
  if (auto unlock = Obtain<KOVAUnlockStringFn>(Service::UnlockString)) unlock(s);
}

}  // namespace

int32_t StringByteLength(HostString s) {
  auto lenB = Obtain<LenBFn>(Service::LenB);
  return lenB != nullptr ? lenB(s) : 0;
}

HostString FinishDecodedString(HostString intermediate, TextEncoding encoding) {
  auto defineEncoding = Obtain<DefineEncodingFn>(Service::DefineEncoding);
  if (defineEncoding == nullptr) return intermediate;
  HostString result = defineEncoding(intermediate, encoding);
  // The intermediate is not returned on this path, so its hold ends here, after defineEncoding has
  // read it.
  UnlockIfHeld(intermediate, true);
  return result;
}

HostString RunMethodFrame(FrameKind kind, HostString data, Method method, int32_t option,
                          TextEncoding encoding) {
  if (data == nullptr) return nullptr;

  auto lock = Obtain<KOVALockStringFn>(Service::LockString);
  // Remembered because the unlock service may be obtainable when the lock service was not; data is
  // unlocked only if it was locked here.
  const bool locked = lock != nullptr;
  if (locked) lock(data);

  const Passes& codec = ChosenKernel()[method];

  auto getCString = Obtain<StringGetCStringFn>(Service::GetCString);
  const uint8_t* p =
      getCString != nullptr ? reinterpret_cast<const uint8_t*>(getCString(data)) : nullptr;
  int32_t length = StringByteLength(data);
  // A length the host cannot mean is read as an empty input, never as a
  // licence to read outside the string.
  if (p == nullptr || length < 0) length = 0;

  const int32_t n = codec.count(p, length, option);
  // A count of 0 still builds, so an empty result is a string and not null.
  auto build = n >= 0 ? Obtain<KOVABuildStringFn>(Service::BuildString) : nullptr;
  HostString result = build != nullptr ? build(nullptr, n) : nullptr;
  if (result == nullptr) {
    UnlockIfHeld(data, locked);
    return nullptr;
  }

  auto getResultBytes = Obtain<StringGetCStringFn>(Service::GetCString);
  uint8_t* q =
      getResultBytes != nullptr ? reinterpret_cast<uint8_t*>(getResultBytes(result)) : nullptr;
  if (n > 0) {
    if (q == nullptr) {
      UnlockIfHeld(result, true);
      UnlockIfHeld(data, locked);
      return nullptr;
    }
    codec.write(p, length, q, n, option);
  }

  // Not earlier: codec.write reads the input through p.
  UnlockIfHeld(data, locked);

  if (kind == FrameKind::Decoder) return FinishDecodedString(result, encoding);
  if (auto setEncoding = Obtain<KOVASetStringEncodingFn>(Service::SetStringEncoding)) {
    setEncoding(result, KOVA_ENCODING_US_ASCII);
  }
  return result;
}

}  // namespace kova
