// The EDC by carry-less multiplication on 128-bit lanes: CRC-32's 128-bit
// fold (crc32_clmul.h) with the EDC's polynomial. Built for PCLMULQDQ and
// SSE4.1, and used only where the CPU reports them (raw_sector_source.cc).

#include "crc32/crc32_clmul.h"
#include "dos/sources/raw_sector_source.h"

using namespace crc32_clmul;

namespace {

// x^32 + x^31 + x^16 + x^15 + x^4 + x^3 + x + 1 (ECMA-130, section 14.3).
constexpr uint64_t edc_normal = 0x18001801Bu;
constexpr uint64_t e512_lo = fold_constant_of(edc_normal, 512 + 32);
constexpr uint64_t e512_hi = fold_constant_of(edc_normal, 512 - 32);
constexpr uint64_t e128_lo = fold_constant_of(edc_normal, 128 + 32);
constexpr uint64_t e128_hi = fold_constant_of(edc_normal, 128 - 32);
constexpr uint64_t e64 = fold_constant_of(edc_normal, 64);
constexpr uint64_t e_mu = reflect(x64_div(edc_normal), 33);
constexpr uint64_t e_reflected = reflect(edc_normal, 33);
static_assert(e_reflected == 0x1B0030003u, "0xD8018001, the table's, shifted up a bit with its x^32");

}  // namespace

uint32_t raw_sector_edc_pclmul(const unsigned char *bytes, size_t size) {
  if (size < 64) return raw_sector_edc_tables(bytes, size);
  const __m128i k512 = _mm_set_epi64x(static_cast<int64_t>(e512_hi), static_cast<int64_t>(e512_lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<int64_t>(e128_hi), static_cast<int64_t>(e128_lo));
  const __m128i x = fold_lanes(&bytes, &size, _mm_setzero_si128(), k512, k128);
  return raw_sector_edc_tables(bytes, size,
                               reduce128_by(x, e128_lo, e128_hi, e64, e_mu, e_reflected));
}
