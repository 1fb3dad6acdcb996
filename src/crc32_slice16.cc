// Slicing by 16: table k maps a byte to its contribution to the register
// after k more zero bytes have been folded in, so sixteen independent
// look-ups replace sixteen dependent ones.

#include <array>

#include "crc32.h"
#include "crc32_fold.h"

namespace {

using crc32_slice_tables = std::array<std::array<uint32_t, 256>, 16>;

constexpr crc32_slice_tables crc32_make_slice_tables() {
  crc32_slice_tables tables{};
  tables[0] = crc32_table;
  for (size_t k = 1; k < 16; ++k)
    for (size_t b = 0; b < 256; ++b) {
      uint32_t previous = tables[k - 1][b];
      tables[k][b] = (previous >> 8) ^ crc32_table[previous & 0xFFu];
    }
  return tables;
}

constexpr crc32_slice_tables crc32_slice = crc32_make_slice_tables();

uint32_t load_le32(const unsigned char *p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

uint32_t crc32_fold_slice16(const unsigned char *bytes, size_t count, uint32_t crc) {
  const auto &t = crc32_slice;
  for (; count >= 16; count -= 16, bytes += 16) {
    uint32_t a = crc ^ load_le32(bytes);
    uint32_t b = load_le32(bytes + 4);
    uint32_t c = load_le32(bytes + 8);
    uint32_t d = load_le32(bytes + 12);
    crc = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^ t[12][a >> 24] ^
          t[11][b & 0xFF] ^ t[10][(b >> 8) & 0xFF] ^ t[9][(b >> 16) & 0xFF] ^ t[8][b >> 24] ^
          t[7][c & 0xFF] ^ t[6][(c >> 8) & 0xFF] ^ t[5][(c >> 16) & 0xFF] ^ t[4][c >> 24] ^
          t[3][d & 0xFF] ^ t[2][(d >> 8) & 0xFF] ^ t[1][(d >> 16) & 0xFF] ^ t[0][d >> 24];
  }
  return crc32_fold_reference(bytes, count, crc);
}
