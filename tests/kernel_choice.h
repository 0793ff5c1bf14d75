// Which kernels the suite runs here. ctest runs the whole suite once per
// kernel, naming it in KOVA_KERNEL; the module it loads and the codecs
// linked into the suite both take that choice.
#ifndef KOVA_TESTS_KERNEL_CHOICE_H
#define KOVA_TESTS_KERNEL_CHOICE_H

#include "../codecs/kernels/kernels.h"
#include "support/kernel_passes.h"

using kovatest::RunnableVectorKernels;

// The kernel the process should have chosen: the one KOVA_KERNEL names
// where this processor runs it, else the widest that it runs.
const kova::Kernel& ExpectedKernel();

#endif
