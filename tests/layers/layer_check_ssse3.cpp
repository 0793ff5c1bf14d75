// The SSSE3 layer against its model; compiled with the layer's flags.
#include "../../codecs/kernels/simd_ssse3.h"
#include "layer_model.h"

namespace kovatest {
namespace {

LayerCheckEntry entry("ssse3", [](LayerReport& report, uint64_t seed) {
  LayerModel<kova::Ssse3>(report, seed).RunAll(2000);
});

}  // namespace
}  // namespace kovatest
