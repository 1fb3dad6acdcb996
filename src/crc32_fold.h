// The ways crc32_block can fold bytes into the register. Every fold gives
// the reference's register for the same bytes; they differ only in speed.
#ifndef TARNIX_CRC32_FOLD_H_
#define TARNIX_CRC32_FOLD_H_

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

#endif  // TARNIX_CRC32_FOLD_H_
