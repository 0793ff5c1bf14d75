#include "quoted_printable.h"

#include <atomic>

#include "cpu_features.h"
#include "quoted_printable_kernels.h"
#include "quoted_printable_walk.h"
#include "sinks.h"

namespace kova {

int32_t QuotedPrintableEncodeCountScalar(const uint8_t* p, int32_t length) {
  CountSink sink;
  EncodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

// n is what the counting pass gave for this same walk, so the walk itself
// stops after exactly n bytes.
void QuotedPrintableEncodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  WriteSink sink{q};
  EncodeQuotedPrintableWalk(p, length, sink);
}

int32_t QuotedPrintableDecodeCountScalar(const uint8_t* p, int32_t length) {
  CountSink sink;
  DecodeQuotedPrintableWalk(p, length, sink);
  return FitResultLength(sink.n);
}

void QuotedPrintableDecodeWriteScalar(const uint8_t* p, int32_t length, uint8_t* q, int32_t) {
  WriteSink sink{q};
  DecodeQuotedPrintableWalk(p, length, sink);
}

const QuotedPrintableKernel kQuotedPrintableScalar = {
    "scalar",
    0,
    QuotedPrintableEncodeCountScalar,
    QuotedPrintableEncodeWriteScalar,
    QuotedPrintableDecodeCountScalar,
    QuotedPrintableDecodeWriteScalar,
};

namespace {

// Threads that choose at once store the same record.
std::atomic<const QuotedPrintableKernel*> chosenKernel{nullptr};

const QuotedPrintableKernel* ChooseKernel() {
  const uint32_t features = CpuFeatures();
  const QuotedPrintableKernel* const widestFirst[] = {&kQuotedPrintableAvx2,
                                                      &kQuotedPrintableSsse3};
  for (const QuotedPrintableKernel* kernel : widestFirst) {
    if ((features & kernel->cpuFeatures) == kernel->cpuFeatures) return kernel;
  }
  return &kQuotedPrintableScalar;
}

}  // namespace

const QuotedPrintableKernel& QuotedPrintableChosenKernel() {
  const QuotedPrintableKernel* kernel = chosenKernel.load(std::memory_order_relaxed);
  if (kernel == nullptr) {
    kernel = ChooseKernel();
    chosenKernel.store(kernel, std::memory_order_relaxed);
  }
  return *kernel;
}

int32_t QuotedPrintableEncodeCount(const uint8_t* p, int32_t length) {
  return QuotedPrintableChosenKernel().encodeCount(p, length);
}

void QuotedPrintableEncodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QuotedPrintableChosenKernel().encodeWrite(p, length, q, n);
}

int32_t QuotedPrintableDecodeCount(const uint8_t* p, int32_t length) {
  return QuotedPrintableChosenKernel().decodeCount(p, length);
}

void QuotedPrintableDecodeWrite(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  QuotedPrintableChosenKernel().decodeWrite(p, length, q, n);
}

}  // namespace kova
