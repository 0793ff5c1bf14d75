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

#if defined(__i386__) || defined(__x86_64__)
enum Register { kEbx, kEcx, kEdx };

// XCR0 bits the system sets when it saves a register state on a switch.
constexpr uint32_t kXcrSse = 1u << 1;
constexpr uint32_t kXcrYmm = 1u << 2;
// AVX-512: the opmask registers, the upper halves of ZMM0-15, and ZMM16-31.
constexpr uint32_t kXcrZmm = kXcrSse | kXcrYmm | 1u << 5 | 1u << 6 | 1u << 7;

// One feature: where CPUID reports it, and the register state the system
// must save for it to be usable (0: none beyond the basic one).
struct FeatureRow {
  unsigned leaf, subleaf;
  Register reg;
  unsigned bit;
  uint32_t xcr0;
  uint32_t feature;
};
constexpr FeatureRow kFeatureRows[] = {
    {1, 0, kEdx, bit_MMX, 0, kCpuMmx},
    {1, 0, kEdx, bit_FXSAVE, 0, kCpuFxsr},
    {1, 0, kEdx, bit_SSE, 0, kCpuSse},
    {1, 0, kEdx, bit_SSE2, 0, kCpuSse2},
    {1, 0, kEcx, bit_SSE3, 0, kCpuSse3},
    {1, 0, kEcx, bit_SSSE3, 0, kCpuSsse3},
    {1, 0, kEcx, bit_SSE4_1, 0, kCpuSse41},
    {1, 0, kEcx, bit_SSE4_2, 0, kCpuSse42},
    {1, 0, kEcx, bit_POPCNT, 0, kCpuPopcnt},
    {1, 0, kEcx, bit_XSAVE, 0, kCpuXsave},
    {1, 0, kEcx, bit_AVX, kXcrSse | kXcrYmm, kCpuAvx},
    {7, 0, kEbx, bit_AVX2, kXcrSse | kXcrYmm, kCpuAvx2},
    {1, 0, kEcx, bit_FMA, kXcrSse | kXcrYmm, kCpuFma},
    {1, 0, kEcx, bit_F16C, kXcrSse | kXcrYmm, kCpuF16c},
    {7, 0, kEbx, bit_AVX512F, kXcrZmm, kCpuAvx512f},
    {7, 0, kEbx, bit_AVX512BW, kXcrZmm, kCpuAvx512bw},
    {7, 0, kEbx, bit_AVX512VL, kXcrZmm, kCpuAvx512vl},
    {7, 0, kEcx, bit_AVX512VBMI, kXcrZmm, kCpuAvx512vbmi},
    {7, 0, kEcx, bit_AVX512VBMI2, kXcrZmm, kCpuAvx512vbmi2},
};

uint32_t AskProcessor() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  const unsigned maxLeaf = __get_cpuid_max(0, nullptr);
  // The saved register state may be asked only once OSXSAVE says so.
  uint32_t xcr0 = 0;
  if (ecx & bit_OSXSAVE) {
    unsigned xcrLow = 0, xcrHigh = 0;
    __asm__ volatile("xgetbv" : "=a"(xcrLow), "=d"(xcrHigh) : "c"(0));
    xcr0 = xcrLow;
  }
  uint32_t features = 0;
  for (const FeatureRow& row : kFeatureRows) {
    if (row.leaf > maxLeaf || (xcr0 & row.xcr0) != row.xcr0) continue;
    unsigned words[3] = {0, 0, 0};
    if (__get_cpuid_count(row.leaf, row.subleaf, &eax, &words[kEbx], &words[kEcx], &words[kEdx]) ==
        0) {
      continue;
    }
    if (words[row.reg] & row.bit) features |= row.feature;
  }
  return features;
}
#else
uint32_t AskProcessor() { return 0; }
#endif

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
