// The SSSE3 kernel: the shared walks of every codec over the SSSE3 layer.
// Compiled with this set's flags alone (cmake/instruction_sets.cmake).
#include "simd_ssse3.h"
#include "vector_kernel.h"

namespace kova {

extern const Kernel kSsse3Kernel;
const Kernel kSsse3Kernel = VectorKernel<Ssse3>("ssse3");

}  // namespace kova
