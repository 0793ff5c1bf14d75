// The AVX2 kernel: the shared walks of every codec over the AVX2 layer.
// Compiled with this set's flags alone (cmake/instruction_sets.cmake).
#include "simd_avx2.h"
#include "vector_kernel.h"

namespace kova {

extern const Kernel kAvx2Kernel;
const Kernel kAvx2Kernel = VectorKernel<Avx2>("avx2");

// The quoted-printable encoder's passes by name, for the avx512 record's
// 32-bit builds (kernel_avx512.cpp): there this walk compiled with this
// set's flags runs faster than with AVX-512's.
KOVA_KERNEL_ENTRY int32_t QuotedPrintableEncodeCountAvx2(const uint8_t* p, int32_t length,
                                                         int32_t option) {
  return QuotedPrintableEncodeCountVector<Avx2>(p, length, option);
}
KOVA_KERNEL_ENTRY void QuotedPrintableEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q,
                                                      int32_t n, int32_t option) {
  QuotedPrintableEncodeWriteVector<Avx2>(p, length, q, n, option);
}

}  // namespace kova
