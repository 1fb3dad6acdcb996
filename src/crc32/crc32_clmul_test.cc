// The carry-less-multiply folds' constants, each checked by what it does
// with a carry-less product done bit by bit here, against the register
// the byte-at-a-time table gives.
#include "crc32/crc32_clmul.h"

#include "crc32/crc32.h"
#include "crc32/crc32_fold.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace crc32_clmul;

using u128 = unsigned __int128;

u128 clmul(uint64_t a, uint64_t b) {
  u128 product = 0;
  for (int i = 0; i < 64; ++i)
    if ((b >> i) & 1) product ^= static_cast<u128>(a) << i;
  return product;
}

// The register, started at zero, after the bytes of value (least
// significant first, as the folds load them) and then zeros zero bytes:
// the message times x^32, mod P.
uint32_t crc_of(u128 value, int value_bytes, int zeros) {
  std::vector<unsigned char> message(value_bytes + zeros, 0);
  for (int i = 0; i < value_bytes; ++i) message[i] = static_cast<unsigned char>(value >> (8 * i));
  return crc32_fold_reference(message.data(), message.size(), 0);
}

// Lanes that show a misplaced bit at either end, and random ones.
std::vector<u128> lanes() {
  std::vector<u128> out = {1, static_cast<u128>(1) << 127, ~static_cast<u128>(0)};
  std::mt19937_64 random(2024);
  for (int i = 0; i < 200; ++i) out.push_back(static_cast<u128>(random()) << 64 | random());
  return out;
}

// A 128-bit lane carried forward by bits: its halves multiplied by the
// pair lo and hi and summed stand, in the register, for the lane followed
// by bits / 8 zero bytes.
TEST(Crc32ClmulConstants, EachPairCarriesALaneItsDistance) {
  const struct {
    const char *name;
    uint64_t lo, hi;
    int bits;
  } pairs[] = {
      {"k2048", k2048_lo, k2048_hi, 2048}, {"k1536", k1536_lo, k1536_hi, 1536},
      {"k1024", k1024_lo, k1024_hi, 1024}, {"k512", k512_lo, k512_hi, 512},
      {"k384", k384_lo, k384_hi, 384},     {"k256", k256_lo, k256_hi, 256},
      {"k128", k128_lo, k128_hi, 128},
  };
  for (const auto &pair : pairs)
    for (u128 lane : lanes()) {
      SCOPED_TRACE(pair.name);
      const u128 folded =
          clmul(static_cast<uint64_t>(lane), pair.lo) ^ clmul(static_cast<uint64_t>(lane >> 64), pair.hi);
      ASSERT_EQ(crc_of(folded, 16, 0), crc_of(lane, 16, pair.bits / 8));
    }
}

// k64 (the last step from 64 bits to 32): a 64-bit half followed by twelve
// zero bytes stands, in the register, for its product by k64.
TEST(Crc32ClmulConstants, K64CarriesAHalfTwelveBytes) {
  for (u128 lane : lanes()) {
    const auto half = static_cast<uint64_t>(lane);
    ASSERT_EQ(crc_of(clmul(half, k64), 16, 0), crc_of(half, 8, 12));
  }
}

// mu * P is x^64 plus a remainder below x^32: in reflected form bit 0 is
// set and bits 1 to 32 are clear. P is the polynomial the table is built
// from, with x^32.
TEST(Crc32ClmulConstants, BarrettConstants) {
  EXPECT_EQ(p_reflected, (uint64_t{crc32_polynomial} << 1) | 1);
  EXPECT_LT(mu, uint64_t{1} << 33);
  EXPECT_EQ(static_cast<uint64_t>(clmul(mu, p_reflected)) & 0x1FFFFFFFFu, 1u);
}

}  // namespace
