// The instruction sets the fast paths may use: what the processor has, found
// once per process, and what the compiler may emit in a file, from its own
// predefined macros. A kernel's files are compiled with flags that allow
// exactly the features its record asks the processor for (its layer's
// kCpuFeatures); VectorKernel checks that at compile time, so a flag that
// lets the compiler emit one more instruction set fails the build rather
// than the user.
//
// A new feature is one bit here, one line of kCompiledCpuFeatures and one
// row of cpu_features.cpp's table (its CPUID bit and the register state
// the system must save for it).
#ifndef KOVA_CODECS_KERNELS_CPU_FEATURES_H
#define KOVA_CODECS_KERNELS_CPU_FEATURES_H

#include <stdint.h>

namespace kova {

enum CpuFeature : uint32_t {
  kCpuMmx = 1u << 0,
  kCpuFxsr = 1u << 1,
  kCpuSse = 1u << 2,
  kCpuSse2 = 1u << 3,
  kCpuSse3 = 1u << 4,
  kCpuSsse3 = 1u << 5,
  kCpuSse41 = 1u << 6,
  kCpuSse42 = 1u << 7,
  kCpuPopcnt = 1u << 8,
  kCpuXsave = 1u << 9,
  kCpuAvx = 1u << 10,   // only with the operating system saving the wide registers
  kCpuAvx2 = 1u << 11,  // likewise
  kCpuFma = 1u << 12,   // likewise
  kCpuF16c = 1u << 13,  // likewise
  // AVX-512: only with the operating system saving the opmask and ZMM state.
  kCpuAvx512f = 1u << 14,
  kCpuAvx512bw = 1u << 15,
  kCpuAvx512vl = 1u << 16,
  kCpuAvx512vbmi = 1u << 17,
  kCpuAvx512vbmi2 = 1u << 18,
  // A set the compiler may use that nothing here asks the processor about;
  // never reported as present, so no kernel compiled with it is chosen.
  kCpuUnchecked = 1u << 30,
};

// The features each kernel needs: all that its compile flags allow.
// -mssse3 allows MMX to SSSE3; -mavx2 adds SSE4.1, SSE4.2, POPCNT, XSAVE and
// AVX (GCC and clang enable what AVX2 depends on, and it cannot be turned
// off without turning AVX2 off too).
inline constexpr uint32_t kSsse3KernelFeatures =
    kCpuMmx | kCpuFxsr | kCpuSse | kCpuSse2 | kCpuSse3 | kCpuSsse3;
inline constexpr uint32_t kAvx2KernelFeatures =
    kSsse3KernelFeatures | kCpuSse41 | kCpuSse42 | kCpuPopcnt | kCpuXsave | kCpuAvx | kCpuAvx2;
// The avx512 kernel's flags (-mavx512f -mavx512bw -mavx512vl -mavx512vbmi
// -mavx512vbmi2) add those five sets to AVX2's; clang's -mavx512f also
// allows FMA and F16C, which every processor with AVX-512 F has.
inline constexpr uint32_t kAvx512KernelFeatures = kAvx2KernelFeatures | kCpuFma | kCpuF16c |
                                                  kCpuAvx512f | kCpuAvx512bw | kCpuAvx512vl |
                                                  kCpuAvx512vbmi | kCpuAvx512vbmi2;

// What the compiler may emit in the file being compiled.
inline constexpr uint32_t kCompiledCpuFeatures = 0
#if defined(__MMX__)
                                                 | kCpuMmx
#endif
#if defined(__FXSR__)
                                                 | kCpuFxsr
#endif
#if defined(__SSE__)
                                                 | kCpuSse
#endif
#if defined(__SSE2__)
                                                 | kCpuSse2
#endif
#if defined(__SSE3__)
                                                 | kCpuSse3
#endif
#if defined(__SSSE3__)
                                                 | kCpuSsse3
#endif
#if defined(__SSE4_1__)
                                                 | kCpuSse41
#endif
#if defined(__SSE4_2__)
                                                 | kCpuSse42
#endif
#if defined(__POPCNT__)
                                                 | kCpuPopcnt
#endif
#if defined(__XSAVE__)
                                                 | kCpuXsave
#endif
#if defined(__AVX__)
                                                 | kCpuAvx
#endif
#if defined(__AVX2__)
                                                 | kCpuAvx2
#endif
#if defined(__FMA__)
                                                 | kCpuFma
#endif
#if defined(__F16C__)
                                                 | kCpuF16c
#endif
#if defined(__AVX512F__)
                                                 | kCpuAvx512f
#endif
#if defined(__AVX512BW__)
                                                 | kCpuAvx512bw
#endif
#if defined(__AVX512VL__)
                                                 | kCpuAvx512vl
#endif
#if defined(__AVX512VBMI__)
                                                 | kCpuAvx512vbmi
#endif
#if defined(__AVX512VBMI2__)
                                                 | kCpuAvx512vbmi2
#endif
#if defined(__BMI__) || defined(__BMI2__) || defined(__LZCNT__) || defined(__MOVBE__) ||    \
    defined(__SSE4A__) || defined(__PCLMUL__) || defined(__AES__) || defined(__SHA__) ||    \
    defined(__XSAVEOPT__) || defined(__3dNOW__) || defined(__XOP__) || defined(__FMA4__) || \
    defined(__TBM__) || defined(__AVX512DQ__) || defined(__AVX512CD__) ||                   \
    defined(__AVX512IFMA__) || defined(__AVX512VPOPCNTDQ__) || defined(__AVX512BITALG__) || \
    defined(__AVX512VNNI__) || defined(__AVX512BF16__) || defined(__AVX512FP16__) ||        \
    defined(__AVX512VP2INTERSECT__) || defined(__GFNI__) || defined(__VAES__) ||            \
    defined(__VPCLMULQDQ__)
                                                 | kCpuUnchecked
#endif
    ;

// A mask of CpuFeature bits; the first call asks the processor, later calls
// read the stored answer.
uint32_t CpuFeatures();

inline bool CpuHas(uint32_t needs) { return (CpuFeatures() & needs) == needs; }

// On a kernel's entry points, the functions its record holds: a 32-bit
// caller may keep only 4-byte stack alignment, and the vector spills inside
// need 16, so the entry realigns the stack once and everything it calls
// runs on the aligned stack without realigning again. 64-byte spills are
// aligned by the functions that make them, as GCC does for any vector
// wider than the incoming alignment.
#if defined(__i386__)
#define KOVA_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KOVA_KERNEL_ENTRY
#endif

}  // namespace kova

#endif
