// CRC-32 by carry-less multiplication on 128-bit lanes: four accumulators
// take 64 bytes a step, then fold into one and reduce (crc32_clmul.h).

#include "crc32/crc32_clmul.h"
#include "crc32/crc32_fold.h"

using namespace crc32_clmul;

uint32_t crc32_fold_pclmul(const unsigned char *bytes, size_t count, uint32_t crc) {
  if (count < 64) return crc32_fold_slice16(bytes, count, crc);
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(k512_hi), static_cast<int64_t>(k512_lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo));
  const __m128i x =
      fold_lanes(&bytes, &count, _mm_cvtsi32_si128(static_cast<int>(crc)), k512, k128);
  return crc32_fold_slice16(bytes, count, reduce128(x));
}
