// CRC-32 by carry-less multiplication on 512-bit lanes: four accumulators
// of four 128-bit lanes each take 256 bytes a step; they fold into one,
// which takes 64 bytes a step, then its lanes into one 128-bit lane, which
// takes 16 bytes a step and then the last few (crc32_clmul.h). Each fold's
// three terms are summed in one three-way XOR.

#include "crc32/crc32_clmul.h"
#include "crc32/crc32_fold.h"

using namespace crc32_clmul;

namespace {

// vpternlogq's truth table for a ^ b ^ c.
constexpr int xor3 = 0x96;

__m512i broadcast_constants(uint64_t lo, uint64_t hi) {
  const auto l = static_cast<int64_t>(lo), h = static_cast<int64_t>(hi);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

__m512i xor3_512(__m512i a, __m512i b, __m512i c) { return _mm512_ternarylogic_epi64(a, b, c, xor3); }

__m512i fold512(__m512i x, __m512i k, __m512i data) {
  return xor3_512(_mm512_clmulepi64_epi128(x, k, 0x00), _mm512_clmulepi64_epi128(x, k, 0x11), data);
}

__m512i load512(const unsigned char *p) { return _mm512_loadu_si512(p); }

// The four accumulators, 64 bytes apart, as one accumulator in the last
// one's place: each carried forward the distance to it.
__m512i fold_four(__m512i z0, __m512i z1, __m512i z2, __m512i z3) {
  const __m512i k1536 = broadcast_constants(k1536_lo, k1536_hi);
  const __m512i k1024 = broadcast_constants(k1024_lo, k1024_hi);
  const __m512i k512 = broadcast_constants(k512_lo, k512_hi);
  __m512i a = fold512(z0, k1536, z3);
  __m512i b = fold512(z1, k1024, _mm512_clmulepi64_epi128(z2, k512, 0x00));
  return xor3_512(a, b, _mm512_clmulepi64_epi128(z2, k512, 0x11));
}

// The four 128-bit lanes of z as one, in the last lane's place.
__m128i fold_lanes(__m512i z) {
  const __m512i k = _mm512_set_epi64(0, 0, static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo),
                                     static_cast<int64_t>(k256_hi), static_cast<int64_t>(k256_lo),
                                     static_cast<int64_t>(k384_hi), static_cast<int64_t>(k384_lo));
  // The last lane's products are zero; it is added as it stands.
  __m512i last = _mm512_maskz_mov_epi64(0xC0, z);
  __m512i sum = fold512(z, k, last);
  // Lanes 2 and 3 onto 0 and 1, then lane 1 onto 0. (The zero-masking
  // forms with every element kept: GCC 12's plain forms start from an
  // undefined register that -Wmaybe-uninitialized reports.)
  sum = _mm512_xor_si512(sum, _mm512_maskz_shuffle_i64x2(0xFF, sum, sum, 0xEE));
  sum = _mm512_xor_si512(sum, _mm512_maskz_shuffle_i64x2(0xFF, sum, sum, 0x55));
  return _mm512_maskz_extracti32x4_epi32(0xF, sum, 0);
}

// Fewer than 16 bytes, with the register in their first four (so at least
// four), at the top of a lane: the zeros before them leave a zero register
// as it is. Reads only the bytes given.
__m128i short_lane(const unsigned char *bytes, size_t count, __m128i start) {
  const __m128i given = _mm_maskz_loadu_epi8(static_cast<__mmask16>((1u << count) - 1), bytes);
  return _mm_shuffle_epi8(_mm_xor_si128(given, start), load128(shift_controls + count));
}

}  // namespace

uint32_t crc32_fold_avx512(const unsigned char *bytes, size_t count, uint32_t crc) {
  if (count < 4) return crc32_fold_reference(bytes, count, crc);
  const __m128i start = _mm_cvtsi32_si128(static_cast<int>(crc));
  if (count < 16) return reduce128(short_lane(bytes, count, start));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo));
  __m128i x;
  if (count >= 64) {
    const __m512i k512 = broadcast_constants(k512_lo, k512_hi);
    __m512i z0 = _mm512_xor_si512(load512(bytes), _mm512_zextsi128_si512(start));
    bytes += 64;
    count -= 64;
    if (count >= 192) {
      const __m512i k2048 = broadcast_constants(k2048_lo, k2048_hi);
      __m512i z1 = load512(bytes), z2 = load512(bytes + 64), z3 = load512(bytes + 128);
      bytes += 192;
      count -= 192;
      for (; count >= 256; bytes += 256, count -= 256) {
        z0 = fold512(z0, k2048, load512(bytes));
        z1 = fold512(z1, k2048, load512(bytes + 64));
        z2 = fold512(z2, k2048, load512(bytes + 128));
        z3 = fold512(z3, k2048, load512(bytes + 192));
      }
      z0 = fold_four(z0, z1, z2, z3);
    }
    for (; count >= 64; bytes += 64, count -= 64) z0 = fold512(z0, k512, load512(bytes));
    x = fold_lanes(z0);
  } else {
    x = _mm_xor_si128(load128(bytes), start);
    bytes += 16;
    count -= 16;
  }
  for (; count >= 16; bytes += 16, count -= 16) x = fold128(x, k128, load128(bytes));
  if (count > 0) x = fold_tail(x, bytes, count);
  return reduce128(x);
}
