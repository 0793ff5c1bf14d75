// The AVX2 layer against its model; compiled with the layer's flags.
#include "../../codecs/kernels/simd_avx2.h"
#include "layer_model.h"

static kovatest::LayerCheckEntry entry("avx2", kovatest::CheckLayer<kova::Avx2>);
