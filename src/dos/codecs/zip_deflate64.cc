// Deflate64 (ZIP method 9) through the decoder of deflate64.h, fed the
// entry's chunks as it takes them.

#include "dos/codecs/zip_decode.h"

void zip_deflate64_start(zip_deflate64_state *state, zip_input *input) {
  state->input = input;
  state->ended = false;
  deflate64_begin(&state->stream, deflate64_enhanced);
}

long zip_deflate64_read(zip_deflate64_state *state, unsigned char *out, size_t size) {
  zip_input *input = state->input;
  while (!state->ended && size > 0) {
    if (input->next == input->end) zip_input_fill(input);
    // The chunk held is the last when nothing of the stated size is left.
    const bool last = input->left == 0 || input->short_read;
    size_t used = 0;
    size_t made = 0;
    const int said = deflate64_step(&state->stream, input->chunk + input->next,
                                    input->end - input->next, last, &used, out, size, &made);
    input->next += used;
    if (said == deflate64_damaged) return zip_decode_broken;
    state->ended = said == deflate64_done;
    // Nothing made and not ended: the decoder took the whole chunk.
    if (made > 0) return static_cast<long>(made);
  }
  return 0;
}
