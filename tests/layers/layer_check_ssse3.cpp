// The SSSE3 layer against its model; compiled with the layer's flags.
#include "../../codecs/kernels/simd_ssse3.h"
#include "layer_model.h"

static kovatest::LayerCheckEntry entry("ssse3", kovatest::CheckLayer<kova::Ssse3>);
