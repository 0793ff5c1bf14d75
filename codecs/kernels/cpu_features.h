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
  // Bits 12 on are free for the next sets.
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
#if defined(__FMA__) || defined(__F16C__) || defined(__BMI__) || defined(__BMI2__) ||         \
    defined(__LZCNT__) || defined(__MOVBE__) || defined(__SSE4A__) || defined(__AVX512F__) || \
    defined(__PCLMUL__) || defined(__AES__) || defined(__SHA__) || defined(__XSAVEOPT__) ||   \
    defined(__3dNOW__) || defined(__XOP__) || defined(__FMA4__) || defined(__TBM__)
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
// runs on the aligned stack without realigning again.
#if defined(__i386__)
#define KOVA_KERNEL_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KOVA_KERNEL_ENTRY
#endif

}  // namespace kova

#endif
