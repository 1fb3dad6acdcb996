// The compressed bytes of one ZIP entry, in chunks, and as bits.

#include "dos/codecs/zip_decode.h"

#include <algorithm>

void zip_input_start(zip_input *input, dos_source *source, uint64_t offset, uint64_t size) {
  input->source = source;
  input->at = offset;
  input->left = size;
  input->next = 0;
  input->end = 0;
  input->short_read = false;
}

size_t zip_input_fill(zip_input *input) {
  input->next = 0;
  input->end = 0;
  if (input->left == 0 || input->short_read) return 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(input->left, sizeof input->chunk));
  const size_t got = input->source->calls->read_at(input->source, input->at, input->chunk, want);
  if (got < want) {
    input->short_read = true;
    input->left = 0;
  } else {
    input->left -= got;
  }
  input->at += got;
  input->end = got;
  return got;
}

uint32_t zip_bits_take(zip_bits *bits, int count) {
  while (bits->count < count) {
    zip_input *input = bits->input;
    if (input->next == input->end && zip_input_fill(input) == 0) {
      bits->ended = true;
      bits->count = count;  // zeros from here on
      break;
    }
    bits->held |= static_cast<uint32_t>(input->chunk[input->next++]) << bits->count;
    bits->count += 8;
  }
  const uint32_t value = bits->held & ((1u << count) - 1);
  bits->held = count >= 32 ? 0 : bits->held >> count;
  bits->count -= count;
  return value;
}
