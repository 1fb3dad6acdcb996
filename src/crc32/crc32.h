// The check value: the reflected IEEE 802.3 CRC-32 register, started at
// all ones and reported without the final XOR. It knows nothing of files
// beyond reading an open stream.
#ifndef TARNIX_CRC32_CRC32_H_
#define TARNIX_CRC32_CRC32_H_

#include <array>
#include <cstdint>
#include <cstdio>

// The register value at the start of every file.
constexpr uint32_t crc32_initial = 0xFFFFFFFFu;
// Chunk size of crc32_stream, and the largest count crc32_block takes.
constexpr int crc32_chunk = 8192;

// IEEE 802.3 CRC-32 polynomial, bit-reversed for least-significant-bit-first
// use.
constexpr uint32_t crc32_polynomial = 0xEDB88320u;

// n shifted right eight times, XORed with the polynomial after each shift
// that drops a 1 bit.
constexpr uint32_t crc32_table_entry(uint32_t n) {
  for (int bit = 0; bit < 8; ++bit)
    n = (n & 1u) ? (n >> 1) ^ crc32_polynomial : n >> 1;
  return n;
}

constexpr std::array<uint32_t, 256> crc32_make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) table[n] = crc32_table_entry(n);
  return table;
}

// Built by the compiler: it lies in the image as 256 words of constant data.
inline constexpr std::array<uint32_t, 256> crc32_table = crc32_make_table();
static_assert(crc32_table[1] == 0x77073096u);
static_assert(crc32_table[128] == 0xEDB88320u);
static_assert(crc32_table[255] == 0x2D02EF8Du);

// Folds count bytes (0 to crc32_chunk) of block into crc, in order, and
// returns the new register. How it folds is chosen once, at start-up, from
// what the CPU offers (crc32_fold.h); every way gives the same register.
uint32_t crc32_block(const unsigned char *block, int16_t count, uint32_t crc);

// Every chunk of every file lands here; files are read one at a time.
inline unsigned char crc32_read_buffer[crc32_chunk];

// Sets *crc to crc32_initial, then folds every byte the stream delivers
// from its current position in crc32_chunk-byte reads. Returns the
// stream's error indicator: 0 at end of file, non-zero after a read error,
// when *crc covers the bytes delivered before it. Stream is a C stream
// (FILE), or any other read through fread, feof and ferror of its own.
template <typename Stream>
int crc32_stream(Stream *stream, uint32_t *crc) {
  *crc = crc32_initial;
  while (!feof(stream) && !ferror(stream)) {
    size_t delivered = fread(crc32_read_buffer, 1, sizeof crc32_read_buffer, stream);
    *crc = crc32_block(crc32_read_buffer, static_cast<int16_t>(delivered), *crc);
  }
  return ferror(stream);
}

#endif  // TARNIX_CRC32_CRC32_H_
