// The kernels for Avx2: the shared walks of every codec over this set's
// vector layer, and nothing else. Compiled with this set's
// flags alone.
#include "simd_avx2.h"

#define KOVA_SIMD_LAYER Avx2
#include "kernel_entries.h"
