// The vector layer for Ssse3: what the kernel files of this instruction set
// build on. Included only from files compiled with this set's flags.
#ifndef KOVA_CODECS_SIMD_SSSE3_H
#define KOVA_CODECS_SIMD_SSSE3_H

#include "cpu_features.h"

// The processor check of the kernel record must cover every instruction the
// compiler may emit here, or a processor that lacks one could be handed it.
static_assert((kova::kCompiledCpuFeatures & ~kova::kSsse3KernelFeatures) == 0,
              "this file's flags allow instructions that the ssse3 kernel does not check for");

#endif
