// The portable fold: slicing by 16, on three stripes at once.
//
// Table k of the slices maps a byte to its contribution to the register
// after k more zero bytes have been folded in, so sixteen independent
// look-ups replace sixteen dependent ones. One stripe still waits on its
// own register every 16 bytes, so runs of 3 * stripe bytes are folded as
// three stripes side by side, the second and third from a zero register,
// and then joined: the register is linear in its start, so
// crc(A B) = shift(crc(A), |B|) ^ crc_from_zero(B), where shift folds in
// |B| zero bytes; shift by a fixed length is again four table look-ups.

#include <array>

#include "crc32/crc32.h"
#include "crc32/crc32_fold.h"

namespace {

using crc32_tables16 = std::array<std::array<uint32_t, 256>, 16>;
using crc32_tables4 = std::array<std::array<uint32_t, 256>, 4>;

constexpr size_t stripe = 256;

constexpr crc32_tables16 crc32_make_slice_tables() {
  crc32_tables16 tables{};
  tables[0] = crc32_table;
  for (size_t k = 1; k < 16; ++k)
    for (size_t b = 0; b < 256; ++b) {
      uint32_t previous = tables[k - 1][b];
      tables[k][b] = (previous >> 8) ^ crc32_table[previous & 0xFFu];
    }
  return tables;
}

constexpr uint32_t crc32_shift(const crc32_tables4 &t, uint32_t crc) {
  return t[0][crc & 0xFF] ^ t[1][(crc >> 8) & 0xFF] ^ t[2][(crc >> 16) & 0xFF] ^ t[3][crc >> 24];
}

// Folding in zero bytes is linear over GF(2): a 32 x 32 bit matrix, kept as
// the images of the 32 single-bit registers.
using crc32_matrix = std::array<uint32_t, 32>;

constexpr uint32_t crc32_apply(const crc32_matrix &m, uint32_t crc) {
  uint32_t out = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (crc & (1u << bit)) out ^= m[bit];
  return out;
}

// The matrix for folding in bytes zero bytes, a power of two: one zero
// byte, squared.
constexpr crc32_matrix crc32_zeros_matrix(size_t bytes) {
  crc32_matrix m{};
  for (int bit = 0; bit < 32; ++bit) {
    uint32_t crc = 1u << bit;
    m[bit] = (crc >> 8) ^ crc32_table[crc & 0xFFu];
  }
  for (size_t n = 1; n < bytes; n *= 2) {
    crc32_matrix squared{};
    for (int bit = 0; bit < 32; ++bit) squared[bit] = crc32_apply(m, m[bit]);
    m = squared;
  }
  return m;
}

// Folding in length zero bytes, one register byte at a time.
constexpr crc32_tables4 crc32_make_shift_tables(size_t length) {
  const crc32_matrix m = crc32_zeros_matrix(length);
  crc32_tables4 tables{};
  for (size_t k = 0; k < 4; ++k)
    for (uint32_t b = 0; b < 256; ++b) tables[k][b] = crc32_apply(m, b << (8 * k));
  return tables;
}

static_assert((stripe & (stripe - 1)) == 0, "the stripe is a power of two");

constexpr crc32_tables16 slices = crc32_make_slice_tables();
constexpr crc32_tables4 shift_one = crc32_make_shift_tables(stripe);
constexpr crc32_tables4 shift_two = crc32_make_shift_tables(2 * stripe);

inline uint32_t load_le32(const unsigned char *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t crc32_slice_step(uint32_t crc, const unsigned char *p) {
  const auto &t = slices;
  uint32_t a = crc ^ load_le32(p);
  uint32_t b = load_le32(p + 4);
  uint32_t c = load_le32(p + 8);
  uint32_t d = load_le32(p + 12);
  return t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
         t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
         t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
         t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
}

}  // namespace

uint32_t crc32_fold_slice16(const unsigned char *bytes, size_t count, uint32_t crc) {
  for (; count >= 3 * stripe; count -= 3 * stripe, bytes += 3 * stripe) {
    uint32_t second = 0, third = 0;
    for (size_t i = 0; i < stripe; i += 16) {
      crc = crc32_slice_step(crc, bytes + i);
      second = crc32_slice_step(second, bytes + stripe + i);
      third = crc32_slice_step(third, bytes + 2 * stripe + i);
    }
    crc = crc32_shift(shift_two, crc) ^ crc32_shift(shift_one, second) ^ third;
  }
  for (; count >= 16; count -= 16, bytes += 16) crc = crc32_slice_step(crc, bytes);
  return crc32_fold_reference(bytes, count, crc);
}
