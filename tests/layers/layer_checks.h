// The layer checks of tests/layers: each layer's file adds itself to one
// list at start-up, so that layer_test.cpp runs every layer there is, on
// the processors that run its kernel, without a hand-kept list.
#ifndef KOVA_TESTS_LAYERS_LAYER_CHECKS_H
#define KOVA_TESTS_LAYERS_LAYER_CHECKS_H

#include <stdint.h>

#include <utility>

namespace kovatest {

struct LayerReport {
  int checks = 0;
  int failures = 0;
  char first[160] = {};  // the first failure, described
};

struct LayerCheck {
  const char* kernel;  // the kernel whose layer it checks, as the record names it
  void (*run)(LayerReport& report, uint64_t seed);
  const LayerCheck* next;
};

// The head of the list; each layer file's LayerCheckEntry adds one.
const LayerCheck*& LayerChecks();

struct LayerCheckEntry {
  LayerCheck check;
  LayerCheckEntry(const char* kernel, void (*run)(LayerReport&, uint64_t))
      : check{kernel, run, LayerChecks()} {
    LayerChecks() = &check;
  }
};

}  // namespace kovatest

#endif
