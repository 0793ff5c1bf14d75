// The codecs' scalar reference passes, where a codecs/*_kernels.h header
// exposes them (as XxxScalar beside the dispatching XxxCount / XxxWrite), so
// that a fast kernel is shown beside the plain loop it replaces. A pass that
// no header declares comes back null and is simply not measured.
#ifndef KOVA_BENCH_SCALAR_PASSES_H
#define KOVA_BENCH_SCALAR_PASSES_H

#include <stdint.h>

#include <type_traits>

#include "../codecs/base64.h"
#include "../codecs/quoted_printable.h"
#include "../codecs/url_component.h"

#if __has_include("../codecs/base64_kernels.h")
#include "../codecs/base64_kernels.h"
#endif
#if __has_include("../codecs/quoted_printable_kernels.h")
#include "../codecs/quoted_printable_kernels.h"
#endif
#if __has_include("../codecs/url_component_kernels.h")
#include "../codecs/url_component_kernels.h"
#endif

// Stand-ins found by overload resolution only when kova declares no scalar
// pass of that name and shape: a real declaration, an exact match and no
// template, always wins over these.
namespace kova_bench_absent {
struct Absent {};
#define KOVA_BENCH_ABSENT(name) \
  template <class... A>         \
  Absent name(A&&...) {         \
    return {};                  \
  }
KOVA_BENCH_ABSENT(Base64EncodeWriteScalar)
KOVA_BENCH_ABSENT(Base64DecodeCountScalar)
KOVA_BENCH_ABSENT(Base64DecodeWriteScalar)
KOVA_BENCH_ABSENT(QuotedPrintableEncodeCountScalar)
KOVA_BENCH_ABSENT(QuotedPrintableEncodeWriteScalar)
KOVA_BENCH_ABSENT(QuotedPrintableDecodeCountScalar)
KOVA_BENCH_ABSENT(QuotedPrintableDecodeWriteScalar)
KOVA_BENCH_ABSENT(UrlComponentEncodeCountScalar)
KOVA_BENCH_ABSENT(UrlComponentEncodeWriteScalar)
KOVA_BENCH_ABSENT(UrlComponentDecodeCountScalar)
KOVA_BENCH_ABSENT(UrlComponentDecodeWriteScalar)
#undef KOVA_BENCH_ABSENT
}  // namespace kova_bench_absent

// The passes in the frame's uniform shape (the option is the Base64 width).
using KovaBenchCount = int32_t (*)(const uint8_t* p, int32_t length, int32_t option);
using KovaBenchWrite = void (*)(const uint8_t* p, int32_t length, uint8_t* q, int32_t n,
                                int32_t option);

template <class T>
inline constexpr bool kKovaBenchPresent = !std::is_same_v<T, kova_bench_absent::Absent>;

// Each detector is a template over the pointer type so that the branch for
// an absent pass is never instantiated.
#define KOVA_BENCH_SCALAR_COUNT(name)                                                              \
  template <class P>                                                                               \
  KovaBenchCount KovaBenchDetect##name(P p0) {                                                     \
    using namespace kova;                                                                          \
    using namespace kova_bench_absent;                                                             \
    if constexpr (kKovaBenchPresent<decltype(name(p0, int32_t{}))>) {                              \
      return                                                                                       \
          [](const uint8_t* p, int32_t length, int32_t) -> int32_t { return name(P(p), length); }; \
    } else {                                                                                       \
      return nullptr;                                                                              \
    }                                                                                              \
  }
#define KOVA_BENCH_SCALAR_WRITE(name)                                               \
  template <class P>                                                                \
  KovaBenchWrite KovaBenchDetect##name(P p0) {                                      \
    using namespace kova;                                                           \
    using namespace kova_bench_absent;                                              \
    if constexpr (kKovaBenchPresent<decltype(name(p0, int32_t{}, (uint8_t*)nullptr, \
                                                  int32_t{}))>) {                   \
      return [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t) { \
        name(P(p), length, q, n);                                                   \
      };                                                                            \
    } else {                                                                        \
      return nullptr;                                                               \
    }                                                                               \
  }

// The Base64 encoder's writer alone takes the width.
template <class P>
KovaBenchWrite KovaBenchDetectBase64EncodeWriteScalar(P p0) {
  using namespace kova;
  using namespace kova_bench_absent;
  if constexpr (kKovaBenchPresent<decltype(Base64EncodeWriteScalar(p0, int32_t{}, (uint8_t*)nullptr,
                                                                   int32_t{}, int32_t{}))>) {
    return [](const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t lineWrap) {
      Base64EncodeWriteScalar(P(p), length, q, n, lineWrap);
    };
  } else {
    return nullptr;
  }
}
KOVA_BENCH_SCALAR_COUNT(Base64DecodeCountScalar)
KOVA_BENCH_SCALAR_WRITE(Base64DecodeWriteScalar)
KOVA_BENCH_SCALAR_COUNT(QuotedPrintableEncodeCountScalar)
KOVA_BENCH_SCALAR_WRITE(QuotedPrintableEncodeWriteScalar)
KOVA_BENCH_SCALAR_COUNT(QuotedPrintableDecodeCountScalar)
KOVA_BENCH_SCALAR_WRITE(QuotedPrintableDecodeWriteScalar)
KOVA_BENCH_SCALAR_COUNT(UrlComponentEncodeCountScalar)
KOVA_BENCH_SCALAR_WRITE(UrlComponentEncodeWriteScalar)
KOVA_BENCH_SCALAR_COUNT(UrlComponentDecodeCountScalar)
KOVA_BENCH_SCALAR_WRITE(UrlComponentDecodeWriteScalar)
#undef KOVA_BENCH_SCALAR_COUNT
#undef KOVA_BENCH_SCALAR_WRITE

#define KOVA_BENCH_SCALAR(name) KovaBenchDetect##name(static_cast<const uint8_t*>(nullptr))

#endif
