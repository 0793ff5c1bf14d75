// The registration of the six methods: one row each in methods.cpp, whose
// entries run the method frame on the kernel record's passes.
#ifndef KOVA_PLUGIN_METHODS_H
#define KOVA_PLUGIN_METHODS_H

#include "../abi/kova_abi.h"

namespace kova {

// Hands every record to PluginRegisterMethod, in registration order.
void RegisterMethods();

}  // namespace kova

#endif
