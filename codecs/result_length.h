// What every counting pass returns: the exact result length, or
// kResultTooLong when that length would not fit the host's signed 32-bit
// byte counts. Counting is done in 64 bits so the limit is tested, never
// wrapped past.
#ifndef KOVA_CODECS_RESULT_LENGTH_H
#define KOVA_CODECS_RESULT_LENGTH_H

#include <stdint.h>

namespace kova {

inline constexpr int32_t kResultTooLong = -1;
inline constexpr int64_t kMaxResultLength = INT32_MAX;

inline constexpr int32_t FitResultLength(int64_t n) {
  return n > kMaxResultLength ? kResultTooLong : static_cast<int32_t>(n);
}

}  // namespace kova

#endif
