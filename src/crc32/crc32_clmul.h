// What the carry-less-multiply folds share: their constants, derived here
// from the polynomial, and the reduction of 128 bits to the register.
// Included by each kernel, which is compiled for its own instruction set;
// the constants alone are plain C++.
//
// A 128-bit block of the reflected message, split into 64-bit halves lo
// and hi, is carried forward by D bits as clmul(lo, K(D + 32)) ^
// clmul(hi, K(D - 32)), where K(n) = reflect32(x^n mod P) << 1 (the shift
// makes up for the reflected product being one bit short). The same
// construction as Intel's "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction" (2009).
#ifndef TARNIX_CRC32_CRC32_CLMUL_H_
#define TARNIX_CRC32_CRC32_CLMUL_H_

#include <cstddef>
#include <cstdint>
#ifdef __PCLMUL__
#include <immintrin.h>
#endif

namespace crc32_clmul {

// P(x) in normal, most-significant-bit-first form, x^32 included.
constexpr uint64_t p_normal = 0x104C11DB7u;

constexpr uint64_t reflect(uint64_t value, int bits) {
  uint64_t out = 0;
  for (int i = 0; i < bits; ++i)
    if (value & (uint64_t{1} << i)) out |= uint64_t{1} << (bits - 1 - i);
  return out;
}

// x^n mod poly(x), for any polynomial of degree 32 in normal form (x^32
// included), as another CRC of 32 bits folds by the same steps.
constexpr uint32_t x_power_mod(uint64_t poly, unsigned n) {
  uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= poly;
  }
  return static_cast<uint32_t>(r);
}

// floor(x^64 / poly(x)), a polynomial of degree 32.
constexpr uint64_t x64_div(uint64_t poly) {
  unsigned __int128 remainder = static_cast<unsigned __int128>(1) << 64;
  uint64_t quotient = 0;
  for (int i = 64; i >= 32; --i)
    if ((remainder >> i) & 1) {
      remainder ^= static_cast<unsigned __int128>(poly) << (i - 32);
      quotient |= uint64_t{1} << (i - 32);
    }
  return quotient;
}

constexpr uint64_t fold_constant_of(uint64_t poly, unsigned n) {
  return reflect(x_power_mod(poly, n), 32) << 1;
}

// The same for P.
constexpr uint32_t x_power_mod_p(unsigned n) { return x_power_mod(p_normal, n); }
constexpr uint64_t x64_div_p() { return x64_div(p_normal); }
constexpr uint64_t fold_constant(unsigned n) { return fold_constant_of(p_normal, n); }

// Carrying a 128-bit lane forward by D bits takes the pair kD_lo, kD_hi.
// The 512-bit fold: 2048 (four accumulators a step), 1536, 1024 and 512
// (the four into one; 512 also one accumulator a step), 384, 256 and 128
// (its lanes into one). The 256-bit fold: 1024 and 256. The 128-bit fold:
// 512 and 128. Every fold: 128 (one lane a step, and the tail).
constexpr uint64_t k2048_lo = fold_constant(2048 + 32), k2048_hi = fold_constant(2048 - 32);
constexpr uint64_t k1536_lo = fold_constant(1536 + 32), k1536_hi = fold_constant(1536 - 32);
constexpr uint64_t k1024_lo = fold_constant(1024 + 32), k1024_hi = fold_constant(1024 - 32);
constexpr uint64_t k512_lo = fold_constant(512 + 32), k512_hi = fold_constant(512 - 32);
constexpr uint64_t k384_lo = fold_constant(384 + 32), k384_hi = fold_constant(384 - 32);
constexpr uint64_t k256_lo = fold_constant(256 + 32), k256_hi = fold_constant(256 - 32);
constexpr uint64_t k128_lo = fold_constant(128 + 32), k128_hi = fold_constant(128 - 32);
// The last 64 bits.
constexpr uint64_t k64 = fold_constant(64);
// Barrett reduction: mu = x^64 / P and P itself, both reflected over 33 bits.
constexpr uint64_t mu = reflect(x64_div_p(), 33);
constexpr uint64_t p_reflected = reflect(p_normal, 33);

// The published values, as a check on the derivation (crc32_clmul_test.cc
// checks every constant above by what it does).
static_assert(k512_lo == 0x154442BD4u && k512_hi == 0x1C6E41596u);
static_assert(k128_lo == 0x1751997D0u && k128_hi == 0x0CCAA009Eu);
static_assert(k64 == 0x163CD6124u);
static_assert(mu == 0x1F7011641u && p_reflected == 0x1DB710641u);

#ifdef __PCLMUL__
// The kernels' shared steps, for the files built for carry-less
// multiplication. Each file keeps its own copy, compiled for its own
// instruction set: one shared copy could be one built for a wider set
// than the CPU running the narrower fold has.
namespace {

// x carried forward by the distance that k (lo constant in its low half,
// hi in its high half) stands for, folded into data.
inline __m128i fold128(__m128i x, __m128i k, __m128i data) {
  __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), data);
}

// The register for a 128-bit remainder, by the constants of a polynomial:
// its 128-bit fold, its 64-bit one, and Barrett's mu and the polynomial.
inline uint32_t reduce128_by(__m128i x, uint64_t lo128, uint64_t hi128, uint64_t last64,
                             uint64_t barrett_mu, uint64_t poly_reflected) {
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(hi128), static_cast<int64_t>(lo128));
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  // 128 to 64 bits: the low half carried over the high one.
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k128, 0x10), _mm_srli_si128(x, 8));
  // 64 to 32 bits.
  const __m128i k64v = _mm_set_epi64x(0, static_cast<int64_t>(last64));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k64v, 0x00),
                    _mm_srli_si128(x, 4));
  // Barrett: the quotient by the polynomial, then the remainder.
  const __m128i poly =
      _mm_set_epi64x(static_cast<int64_t>(barrett_mu), static_cast<int64_t>(poly_reflected));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// The register for a 128-bit remainder of P.
inline uint32_t reduce128(__m128i x) {
  return reduce128_by(x, k128_lo, k128_hi, k64, mu, p_reflected);
}

inline __m128i load128(const unsigned char *p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The 128-bit fold: *count bytes (64 or more) from *bytes into one lane,
// first (the register carried in) xored onto the first: four accumulators
// take 64 bytes a step by k512, are joined by k128, and then 16 bytes a
// step follow by k128. *bytes and *count are left at the fewer than 16
// that remain.
inline __m128i fold_lanes(const unsigned char **bytes, size_t *count, __m128i first,
                          __m128i k512, __m128i k128) {
  const unsigned char *p = *bytes;
  size_t left = *count;
  __m128i x0 = _mm_xor_si128(load128(p), first);
  __m128i x1 = load128(p + 16), x2 = load128(p + 32), x3 = load128(p + 48);
  p += 64;
  left -= 64;
  for (; left >= 64; p += 64, left -= 64) {
    x0 = fold128(x0, k512, load128(p));
    x1 = fold128(x1, k512, load128(p + 16));
    x2 = fold128(x2, k512, load128(p + 32));
    x3 = fold128(x3, k512, load128(p + 48));
  }
  x0 = fold128(fold128(fold128(x0, k128, x1), k128, x2), k128, x3);
  for (; left >= 16; p += 16, left -= 16) x0 = fold128(x0, k128, load128(p));
  *bytes = p;
  *count = left;
  return x0;
}

// Byte-shuffle controls: the 16 from shift_controls + 16 + n move a lane's
// bytes n places down, zero-filling the top; the 16 from shift_controls + n
// move them 16 - n places up, zero-filling the bottom, and those bottom
// 16 - n are exactly the ones with their sign bit set.
constexpr unsigned char shift_controls[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};

// x, the lane of the 16 bytes before bytes, followed by count (1 to 15)
// more bytes: the lane that ends where they do, x's last 16 - count bytes
// and the new ones, with x's first count bytes carried 128 bits forward
// onto it. One more fold, where a byte at a time would take count
// dependent look-ups (15 take about 27 ns here).
inline __m128i fold_tail(__m128i x, const unsigned char *bytes, size_t count) {
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(k128_hi), static_cast<int64_t>(k128_lo));
  const __m128i up = load128(shift_controls + count);
  const __m128i down = load128(shift_controls + 16 + count);
  // The 16 bytes ending at the tail's end are the caller's: x's among them.
  __m128i rest = _mm_blendv_epi8(load128(bytes + count - 16), _mm_shuffle_epi8(x, down), up);
  return fold128(_mm_shuffle_epi8(x, up), k128, rest);
}

}  // namespace
#endif  // __PCLMUL__

}  // namespace crc32_clmul

#endif  // TARNIX_CRC32_CRC32_CLMUL_H_
