// The public Base64 passes: the arithmetic of the encoder's length, and the
// other passes through the kernel chosen for this processor.
#include "base64.h"

#include <atomic>

#include "base64_kernels.h"
#include "cpu_features.h"

namespace kova {

const Base64Kernel kBase64Scalar = {"scalar", 0, Base64EncodeWriteScalar, Base64DecodeCountScalar,
                                    Base64DecodeWriteScalar};
const Base64Kernel kBase64Ssse3 = {"ssse3", kCpuSse2 | kCpuSsse3, Base64EncodeWriteSsse3,
                                   Base64DecodeCountSsse3, Base64DecodeWriteSsse3};
const Base64Kernel kBase64Avx2 = {"avx2", kCpuSse2 | kCpuSsse3 | kCpuAvx2, Base64EncodeWriteAvx2,
                                  Base64DecodeCountAvx2, Base64DecodeWriteAvx2};

namespace {

// Null until the first pass asks; threads that ask at once all store the
// same record, so a plain store serves.
std::atomic<const Base64Kernel*> chosenKernel{nullptr};

const Base64Kernel* ChooseKernel() {
  const uint32_t features = CpuFeatures();
  for (const Base64Kernel* kernel : {&kBase64Avx2, &kBase64Ssse3}) {
    if ((features & kernel->cpuFeatures) == kernel->cpuFeatures) return kernel;
  }
  return &kBase64Scalar;
}

}  // namespace

const Base64Kernel& Base64ChosenKernel() {
  const Base64Kernel* kernel = chosenKernel.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = ChooseKernel();
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

int32_t Base64EncodeCount(int32_t length, int32_t lineWrap) {
  if (length <= 0) return 0;
  const int64_t base = 4 * ((static_cast<int64_t>(length) + 2) / 3);
  const int32_t width = lineWrap & ~3;  // rounded down to whole groups
  const int64_t n = width > 0 ? base + 2 * (base / width) : base;
  return FitResultLength(n);
}

void Base64EncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n, int32_t lineWrap) {
  Base64ChosenKernel().encodeWrite(p, length, q, n, lineWrap);
}

int32_t Base64DecodeCount(const uint8_t* p, int32_t length) {
  // Also for the kernels, which need no table: the writing pass's leftovers
  // use it, and the table is filled at this point of the call either way.
  BuildBase64DecodeTable();
  return Base64ChosenKernel().decodeCount(p, length);
}

void Base64DecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  Base64ChosenKernel().decodeWrite(p, length, q, n);
}

}  // namespace kova
