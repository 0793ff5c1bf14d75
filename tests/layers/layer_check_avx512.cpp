// The AVX-512 kernel's 32-byte layer against the model; compiled with the
// layer's flags. (Its 64-byte Zmm type has 64-bit masks and its own walks,
// which the kernel tests hold to the scalar passes.)
#include "../../codecs/kernels/simd_avx512.h"
#include "layer_model.h"

static kovatest::LayerCheckEntry entry("avx512", kovatest::CheckLayer<kova::Avx512>);
