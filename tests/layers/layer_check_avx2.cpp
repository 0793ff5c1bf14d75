// The AVX2 layer against its model; compiled with the layer's flags.
#include "../../codecs/kernels/simd_avx2.h"
#include "layer_model.h"

namespace kovatest {
namespace {

LayerCheckEntry entry("avx2", [](LayerReport& report, uint64_t seed) {
  LayerModel<kova::Avx2>(report, seed).RunAll(2000);
});

}  // namespace
}  // namespace kovatest
