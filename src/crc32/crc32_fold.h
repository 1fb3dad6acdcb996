// The ways crc32_block can fold bytes into the register, and the choice
// among them. Every fold gives the reference's register for the same
// bytes; they differ only in speed.
#ifndef TARNIX_CRC32_CRC32_FOLD_H_
#define TARNIX_CRC32_CRC32_FOLD_H_

#include <cstddef>
#include <cstdint>

using crc32_fold_function = uint32_t (*)(const unsigned char *bytes, size_t count,
                                         uint32_t crc);

// One byte at a time through crc32_table.
uint32_t crc32_fold_reference(const unsigned char *bytes, size_t count, uint32_t crc);
// Sixteen bytes at a time through sixteen tables; portable.
uint32_t crc32_fold_slice16(const unsigned char *bytes, size_t count, uint32_t crc);
// Carry-less multiplication, 128-bit lanes (PCLMULQDQ, SSE4.1).
uint32_t crc32_fold_pclmul(const unsigned char *bytes, size_t count, uint32_t crc);
// Carry-less multiplication, 256-bit lanes (VPCLMULQDQ, AVX2).
uint32_t crc32_fold_vpclmul(const unsigned char *bytes, size_t count, uint32_t crc);
// Carry-less multiplication, 512-bit lanes (VPCLMULQDQ, AVX-512F, BW, VL).
uint32_t crc32_fold_avx512(const unsigned char *bytes, size_t count, uint32_t crc);

// One way of folding: its name, whether this CPU and build can use it,
// and the fold itself.
struct crc32_fold_way {
  const char *name;
  bool (*available)();
  crc32_fold_function fold;
};

// Every way this build has, slowest first; the start-up choice is the last
// one available. Adding a fold is adding a row.
extern const crc32_fold_way crc32_folds[];
extern const int crc32_fold_count;

// Makes crc32_block fold by crc32_folds[choice]: 0, or non-zero when there
// is no such row or this CPU lacks it, when nothing changes.
int crc32_choose_fold(int choice);

// The row crc32_block uses now.
int crc32_fold_in_use();

#endif  // TARNIX_CRC32_CRC32_FOLD_H_
