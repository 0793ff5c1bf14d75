// The instruction sets the fast paths may use, found once per process.
#ifndef KOVA_CODECS_CPU_FEATURES_H
#define KOVA_CODECS_CPU_FEATURES_H

#include <stdint.h>

namespace kova {

enum CpuFeature : uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  kCpuSse41 = 1u << 2,
  kCpuAvx2 = 1u << 3,  // only with the operating system saving the wide registers
};

// A mask of CpuFeature bits; the first call asks the processor, later calls
// read the stored answer.
uint32_t CpuFeatures();

}  // namespace kova

#endif
