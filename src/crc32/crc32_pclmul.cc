// CRC-32 by carry-less multiplication on 128-bit lanes: four accumulators
// take 64 bytes a step, then fold into one and reduce (crc32_clmul.h).

#include "crc32/crc32_clmul.h"
#include "crc32/crc32_fold.h"

using namespace crc32_clmul;

uint32_t crc32_fold_pclmul(const unsigned char *bytes, size_t count, uint32_t crc) {
  if (count < 64) return crc32_fold_slice16(bytes, count, crc);
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(k512_hi), static_cast<int64_t>(k512_lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo));

  __m128i x0 = _mm_xor_si128(load128(bytes), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = load128(bytes + 16), x2 = load128(bytes + 32), x3 = load128(bytes + 48);
  bytes += 64;
  count -= 64;
  for (; count >= 64; bytes += 64, count -= 64) {
    x0 = fold128(x0, k512, load128(bytes));
    x1 = fold128(x1, k512, load128(bytes + 16));
    x2 = fold128(x2, k512, load128(bytes + 32));
    x3 = fold128(x3, k512, load128(bytes + 48));
  }
  x0 = fold128(fold128(fold128(x0, k128, x1), k128, x2), k128, x3);
  for (; count >= 16; bytes += 16, count -= 16) x0 = fold128(x0, k128, load128(bytes));
  return crc32_fold_slice16(bytes, count, reduce128(x0));
}
