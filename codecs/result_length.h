// The one shape of every pass, and what every counting pass returns: the
// exact result length, or kResultTooLong when that length would not fit
// the host's signed 32-bit byte counts. Counting is done in 64 bits so the
// limit is tested, never wrapped past.
#ifndef KOVA_CODECS_RESULT_LENGTH_H
#define KOVA_CODECS_RESULT_LENGTH_H

#include <stdint.h>

namespace kova {

// A counting pass and a writing pass: the `length` bytes at p, and the n
// bytes at q that the count gave. `option` is the method's integer argument
// (EncodeBase64's line width); the other passes ignore it.
using CountPassFn = int32_t(const uint8_t* p, int32_t length, int32_t option);
using WritePassFn = void(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t option);

inline constexpr int32_t kResultTooLong = -1;
inline constexpr int64_t kMaxResultLength = INT32_MAX;

inline constexpr int32_t FitResultLength(int64_t n) {
  return n > kMaxResultLength ? kResultTooLong : static_cast<int32_t>(n);
}

}  // namespace kova

#endif
