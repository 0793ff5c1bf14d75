// URL-component passes on 32-byte blocks (AVX2): membership and "%" found
// 32 bytes at a time; expansion and compaction by 128-bit halves.
#include <immintrin.h>

#include "simd_avx2.h"
#include "url_component_kernels.h"
#include "url_component_simd.h"

namespace kova {
namespace {

// Stateless block operations, handed to the walk templates as a type argument.
struct Avx2 {
  static constexpr int32_t kBlock = 32;

  // Bit i is set where byte i must be escaped. For "~" (0x7E) the low row gives 5 and the high row
  // 16, which share no bit, so its bit is set.
  static uint32_t Outside(const uint8_t* s) {
    const __m256i v = Load32(s);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    // The byte shuffle looks up within each 128-bit half, so both halves need the whole row.
    const __m256i lowRows = _mm256_broadcastsi128_si256(Load16(kUrlSafeRows.low));
    const __m256i highRows = _mm256_broadcastsi128_si256(Load16(kUrlSafeRows.high));
    const __m256i low = _mm256_shuffle_epi8(lowRows, _mm256_and_si256(v, nibble));
    // The shift works on 16-bit units and pulls in bits of the neighbouring byte; the mask drops
    // them.
    const __m256i high =
        _mm256_shuffle_epi8(highRows, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
    const __m256i member = _mm256_and_si256(low, high);
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(member, _mm256_setzero_si256())));
  }

  // Marks every "%", even one in a digit place: "%%41" sets bits 0 and 1, though the scalar walk
  // takes only the first as a lead.
  static uint32_t Percents(const uint8_t* s) {
    return static_cast<uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(Load32(s), _mm256_set1_epi8('%'))));
  }

  // Always stores 32 bytes, so q needs that much room.
  static void Copy(uint8_t* q, const uint8_t* s) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q), Load32(s));
  }

  static uint8_t* Decode(const uint8_t* s, uint32_t keep, uint8_t lead, uint8_t* q) {
    return DecodeEscapes32(s, keep, lead, q);
  }
};

}  // namespace

// This and the three passes below pass their arguments on unchanged.
int32_t UrlComponentEncodeCountAvx2(const uint8_t* p, int32_t length) {
  return UrlEncodeCount<Avx2>(p, length);
}
void UrlComponentEncodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  UrlEncodeWrite<Avx2>(p, length, q, n);
}
int32_t UrlComponentDecodeCountAvx2(const uint8_t* p, int32_t length) {
  return UrlDecodeCount<Avx2>(p, length);
}
void UrlComponentDecodeWriteAvx2(const uint8_t* p, int32_t length, uint8_t* q, int32_t n) {
  UrlDecodeWrite<Avx2>(p, length, q, n);
}

}  // namespace kova
