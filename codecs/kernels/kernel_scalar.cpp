// The scalar kernel: the reference every other kernel is tested against,
// and the passes a vector kernel keeps where it brings none of its own.
#include "scalar_kernel.h"

namespace kova {

extern const Kernel kScalarKernel;
const Kernel kScalarKernel = ScalarPasses("scalar", 0);

}  // namespace kova
