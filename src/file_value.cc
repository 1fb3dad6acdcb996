#include "file_value.h"

#include <cstdio>

#include "crc32/crc32.h"

namespace {

// Handed to each file's stream in turn, one file open at a time: the file
// is read in blocks of 48 KiB, six of crc32_stream's chunks.
char file_stream_buffer[49152];

}  // namespace

int file_value(const char *path, file_value_result *result) {
  *result = file_value_result{};
  FILE *stream = dos_open_read(path);
  if (stream == nullptr) return 1;
  result->opened = true;
  setvbuf(stream, file_stream_buffer, _IOFBF, sizeof file_stream_buffer);

  result->read_failed = crc32_stream(stream, &result->check_value) != 0;
  // Taken after the read, so that the size is the one the value covers.
  const int status = dos_file_status(stream, &result->info);
  if (status == dos_status_not_a_file) {
    // Something else took the file's place since its directory was read:
    // as if it had never opened.
    dos_close(stream);
    *result = file_value_result{};
    return 1;
  }
  result->have_status = status == 0;
  if (!result->have_status) result->info = dos_file_info{};
  int64_t delivered = 0;
  result->bytes_agree = result->have_status && dos_bytes_read(stream, &delivered) == 0 &&
                        (result->read_failed || delivered == result->info.size);
  result->closed = dos_close(stream) == 0;
  return !result->read_failed && result->bytes_agree && result->closed ? 0 : 1;
}
