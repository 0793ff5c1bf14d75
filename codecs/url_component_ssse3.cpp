// URL-component passes on 16-byte blocks (SSSE3): membership by a nibble
// look-up, escapes expanded and "%" escapes compacted by byte shuffles.
#include <immintrin.h>

#include "simd_ssse3.h"
#include "url_component_kernels.h"
#include "url_component_simd.h"

namespace kova {
namespace {

// Policy type for the shared count and write templates, which take the block size and the
// per-block steps from here. In both bit masks, bit i speaks for s[i].
struct Ssse3 {
  static constexpr int32_t kBlock = 16;

  static uint32_t Outside(const uint8_t* s) {
    const __m128i v = Load16(s);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // Masking to the low nibble also clears bit 7, which would otherwise make the shuffle give 0:
    // byte 0xE9 looks up entry 9.
    const __m128i low = _mm_shuffle_epi8(Load16(kUrlSafeRows.low), _mm_and_si128(v, nibble));
    // The shift works on 16-bit lanes, so bits of the neighbouring byte slide into each upper
    // nibble; the mask removes them.
    const __m128i high =
        _mm_shuffle_epi8(Load16(kUrlSafeRows.high), _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i member = _mm_and_si128(low, high);
    // A byte belongs to the set when its two rows share a bit, so a zero AND marks it as outside.
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(member, _mm_setzero_si128())));
  }

  static uint32_t Percents(const uint8_t* s) {
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(s), _mm_set1_epi8('%'))));
  }

  static void Copy(uint8_t* q, const uint8_t* s) { Store16(q, Load16(s)); }

  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes16(s, keep, lead, q);
  }
};

}  // namespace

int32_t UrlComponentEncodeCountSsse3(const uint8_t* p, int32_t length) {
  return UrlEncodeCount<Ssse3>(p, length);
}
void UrlComponentEncodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  UrlEncodeWrite<Ssse3>(p, length, q, n);
}
int32_t UrlComponentDecodeCountSsse3(const uint8_t* p, int32_t length) {
  return UrlDecodeCount<Ssse3>(p, length);
}
void UrlComponentDecodeWriteSsse3(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  UrlDecodeWrite<Ssse3>(p, length, q, n);
}

}  // namespace kova
