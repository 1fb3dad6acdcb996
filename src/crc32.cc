#include "crc32.h"

namespace {

// Every chunk of every file lands here; files are read one at a time.
unsigned char read_buffer[crc32_chunk];

}  // namespace

uint32_t crc32_block(const unsigned char *block, int16_t count, uint32_t crc) {
  for (int16_t i = 0; i < count; ++i)
    crc = (crc >> 8) ^ crc32_table[(crc ^ block[i]) & 0xFFu];
  return crc;
}

int crc32_stream(FILE *stream, uint32_t *crc) {
  *crc = crc32_initial;
  while (!feof(stream) && !ferror(stream)) {
    size_t delivered = fread(read_buffer, 1, sizeof read_buffer, stream);
    *crc = crc32_block(read_buffer, static_cast<int16_t>(delivered), *crc);
  }
  return ferror(stream);
}
