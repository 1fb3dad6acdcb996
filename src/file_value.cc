#include "file_value.h"

#include <cstdio>

#include "crc32/crc32.h"

namespace {

// Handed to each file's stream in turn, one file open at a time: the file
// is read in blocks of 48 KiB, six of crc32_stream's chunks.
char file_stream_buffer[49152];

// Keeps the reason of the first failure: the DOS layer's, or the words
// given.
void file_failed(file_value_result *result, const char *words = nullptr) {
  if (result->reason[0] != '\0') return;
  if (words != nullptr) {
    snprintf(result->reason, sizeof result->reason, "%s", words);
    return;
  }
  int why = dos_why_none;
  dos_last_failure(&why, result->reason, sizeof result->reason);
  result->missing = !result->opened && why == dos_why_missing;
  result->medium_reason = why == dos_why_medium;
  result->why = why;
}

}  // namespace

int file_value(const char *path, bool skip_output, file_value_result *result) {
  *result = file_value_result{};
  dos_stream *stream = dos_open_read(path);
  if (stream == nullptr) {
    file_failed(result);
    return 1;
  }
  result->opened = true;
  if (skip_output && dos_is_output(stream, &result->is_output) == 0 && result->is_output) {
    dos_close(stream);
    return 1;
  }
  setvbuf(stream, file_stream_buffer, _IOFBF, sizeof file_stream_buffer);

  result->read_failed = crc32_stream(stream, &result->check_value) != 0;
  if (result->read_failed) file_failed(result);
  // Taken after the read, so that the size is the one the value covers.
  const int status = dos_file_status(stream, &result->info);
  if (status == dos_status_not_a_file) {
    // Something else took the file's place since its directory was read:
    // as if it had never opened, for the reason the layer gives.
    dos_close(stream);
    *result = file_value_result{};
    file_failed(result);
    return 1;
  }
  result->have_status = status == 0;
  if (!result->have_status) {
    file_failed(result);
    result->info = dos_file_info{};
  }
  int64_t delivered = 0;
  result->bytes_agree = result->have_status && dos_bytes_read(stream, &delivered) == 0 &&
                        (result->read_failed || delivered == result->info.size);
  if (!result->bytes_agree) file_failed(result, "changed while it was read");
  result->closed = dos_close(stream) == 0;
  if (!result->closed) file_failed(result);
  return !result->read_failed && result->bytes_agree && result->closed ? 0 : 1;
}
