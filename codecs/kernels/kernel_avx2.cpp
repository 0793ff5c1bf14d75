// The AVX2 kernel: the shared walks of every codec over the AVX2 layer.
// Compiled with this set's flags alone (cmake/instruction_sets.cmake).
#include "simd_avx2.h"
#include "vector_kernel.h"

namespace kova {

extern const Kernel kAvx2Kernel;
const Kernel kAvx2Kernel = VectorKernel<Avx2>("avx2");

}  // namespace kova
