// The public Base64 passes: the arithmetic of the encoder's length, and the
// other passes through the kernel chosen for this processor.
#include "base64.h"

#include "kernels.h"

namespace kova {

int32_t Base64EncodeCount(int32_t length, int32_t lineWrap) {
  if (length <= 0) return 0;
  const int64_t base = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  const int32_t width = lineWrap & ~3;  // rounded down to whole groups
  const int64_t n = width > 0 ? base + 2 * (base / width) : base;
  return FitResultLength(n);
}

void Base64EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t lineWrap) {
  ChosenKernel().base64.encodeWrite(p, length, q, n, lineWrap);
}

int32_t Base64DecodeCount(const uint8_t* p, int32_t length) {
  // Also for the kernels, which need no table: the writing pass's leftovers
  // use it, and the table is filled at this point of the call either way.
  BuildBase64DecodeTable();
  return ChosenKernel().base64.decodeCount(p, length);
}

void Base64DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  ChosenKernel().base64.decodeWrite(p, length, q, n);
}

}  // namespace kova
