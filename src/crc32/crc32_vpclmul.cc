// CRC-32 by carry-less multiplication on 256-bit lanes: four accumulators
// of two 128-bit lanes each take 128 bytes a step; they fold into one
// 128-bit lane, and the rest is as in crc32_pclmul.cc.

#include "crc32/crc32_clmul.h"
#include "crc32/crc32_fold.h"

using namespace crc32_clmul;

namespace {

__m256i broadcast_constants(uint64_t lo, uint64_t hi) {
  return _mm256_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo),
                           static_cast<int64_t>(hi), static_cast<int64_t>(lo));
}

__m256i fold256(__m256i x, __m256i k, __m256i data) {
  __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(lo, hi), data);
}

__m256i load256(const unsigned char *p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

}  // namespace

uint32_t crc32_fold_vpclmul(const unsigned char *bytes, size_t count, uint32_t crc) {
  if (count < 256) return crc32_fold_pclmul(bytes, count, crc);
  const __m256i k1024 = broadcast_constants(k1024_lo, k1024_hi);
  const __m256i k256 = broadcast_constants(k256_lo, k256_hi);
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo));

  __m256i y0 = _mm256_xor_si256(load256(bytes), _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m256i y1 = load256(bytes + 32), y2 = load256(bytes + 64), y3 = load256(bytes + 96);
  bytes += 128;
  count -= 128;
  for (; count >= 128; bytes += 128, count -= 128) {
    y0 = fold256(y0, k1024, load256(bytes));
    y1 = fold256(y1, k1024, load256(bytes + 32));
    y2 = fold256(y2, k1024, load256(bytes + 64));
    y3 = fold256(y3, k1024, load256(bytes + 96));
  }
  y0 = fold256(fold256(fold256(y0, k256, y1), k256, y2), k256, y3);
  __m128i x = fold128(_mm256_castsi256_si128(y0), k128, _mm256_extracti128_si256(y0, 1));
  for (; count >= 16; bytes += 16, count -= 16) x = fold128(x, k128, load128(bytes));
  return crc32_fold_slice16(bytes, count, reduce128(x));
}
