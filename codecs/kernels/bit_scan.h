// The lowest and highest bit set in a 32- or 64-bit word, for the walks and
// the layers alike. In 32-bit code a 64-bit scan goes by halves: GCC calls a
// library function for it there, which made the avx512 quoted-printable
// encoder's line steps a third slower.
//
// Internal linkage, as in the layers.
#ifndef KOVA_CODECS_KERNELS_BIT_SCAN_H
#define KOVA_CODECS_KERNELS_BIT_SCAN_H

#include <stdint.h>

namespace kova {
namespace {

// The index of the lowest bit set in x, x not 0.
inline int32_t LowestBit(uint32_t x) { return __builtin_ctz(x); }
inline int32_t LowestBit(uint64_t x) {
#if defined(__x86_64__)
  return __builtin_ctzll(x);
#else
  const uint32_t low = static_cast<uint32_t>(x);
  return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<uint32_t>(x >> 32));
#endif
}

// The index of the highest bit set in x, x not 0.
inline int32_t HighestBit(uint32_t x) { return 31 - __builtin_clz(x); }
inline int32_t HighestBit(uint64_t x) {
#if defined(__x86_64__)
  return 63 - __builtin_clzll(x);
#else
  const uint32_t high = static_cast<uint32_t>(x >> 32);
  return high != 0 ? 63 - __builtin_clz(high) : 31 - __builtin_clz(static_cast<uint32_t>(x));
#endif
}

}  // namespace
}  // namespace kova

#endif
