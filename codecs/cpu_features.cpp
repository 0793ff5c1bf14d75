#include "cpu_features.h"

#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace kova {
namespace {

// Bit 31 marks the answer as known, so 0 can mean "not asked yet". Threads
// that ask at once store the same answer.
constexpr uint32_t kKnown = 1u << 31;
std::atomic<uint32_t> cpuFeatures{0};

uint32_t AskProcessor() {
  uint32_t features = 0;
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  const struct {
    unsigned word, bit;
    uint32_t feature;
  } kLeaf1[] = {{edx, bit_MMX, kCpuMmx},       {edx, bit_FXSAVE, kCpuFxsr},
                {edx, bit_SSE, kCpuSse},       {edx, bit_SSE2, kCpuSse2},
                {ecx, bit_SSE3, kCpuSse3},     {ecx, bit_SSSE3, kCpuSsse3},
                {ecx, bit_SSE4_1, kCpuSse41},  {ecx, bit_SSE4_2, kCpuSse42},
                {ecx, bit_POPCNT, kCpuPopcnt}, {ecx, bit_XSAVE, kCpuXsave}};
  for (const auto& f : kLeaf1) {
    if (f.word & f.bit) features |= f.feature;
  }
  // The wide registers are usable only if the system saves them on a
  // switch: XGETBV says so once OSXSAVE says it may be asked.
  unsigned xcr0 = 0;
  if ((ecx & bit_OSXSAVE) != 0) {
    unsigned xcrHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcrHigh) : "c"(0));
  }
  const bool osSavesYmm = (ecx & bit_AVX) != 0 && (xcr0 & 0x6) == 0x6;  // XMM and YMM state
  if (osSavesYmm) {
    features |= kCpuAvx;
    if (ecx & bit_FMA) features |= kCpuFma;
    if (ecx & bit_F16C) features |= kCpuF16c;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) != 0) {
      if (ebx & bit_AVX2) features |= kCpuAvx2;
      // AVX-512 also needs the opmask registers and both halves of the
      // ZMM state saved (XCR0 bits 5, 6 and 7, besides XMM and YMM).
      if ((xcr0 & 0xE6) == 0xE6) {
        const struct {
          unsigned word, bit;
          uint32_t feature;
        } kLeaf7[] = {{ebx, bit_AVX512F, kCpuAvx512f},
                      {ebx, bit_AVX512BW, kCpuAvx512bw},
                      {ebx, bit_AVX512VL, kCpuAvx512vl},
                      {ecx, bit_AVX512VBMI, kCpuAvx512vbmi},
                      {ecx, bit_AVX512VBMI2, kCpuAvx512vbmi2}};
        for (const auto& f : kLeaf7) {
          if (f.word & f.bit) features |= f.feature;
        }
      }
    }
  }
#endif
  return features;
}

}  // namespace

uint32_t CpuFeatures() {
  uint32_t features = cpuFeatures.load(std::memory_order_relaxed);
  if (features == 0) {
    features = AskProcessor() | kKnown;
    cpuFeatures.store(features, std::memory_order_relaxed);
  }
  return features & ~kKnown;
}

}  // namespace kova
