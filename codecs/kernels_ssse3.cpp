// The kernels for Ssse3: the shared walks of every codec over this set's
// vector layer, and nothing else. Compiled with this set's
// flags alone.
#include "simd_ssse3.h"

#define KOVA_SIMD_LAYER Ssse3
#include "kernel_entries.h"
