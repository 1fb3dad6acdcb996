// Unshrinking (ZIP method 1), from PKWARE's format notes: LZW over bytes
// with codes of 9 bits at first, up to 13. Codes 0 to 255 are the bytes;
// 256 is a signal, followed by 1 (codes grow by one bit) or 2 (every code
// that is no other code's prefix is freed); new strings take the lowest
// free code from 257.

#include "dos/codecs/zip_decode.h"

#include <cstring>

namespace {

constexpr int zip_shrink_codes = 8192;  // 13 bits
constexpr int zip_shrink_signal = 256;
constexpr int zip_shrink_first_free = 257;

void zip_shrink_find_free(zip_shrink_state *state) {
  while (state->lowest_free < zip_shrink_codes && state->used[state->lowest_free])
    ++state->lowest_free;
}

void zip_shrink_clear_leaves(zip_shrink_state *state) {
  bool has_child[zip_shrink_codes] = {};
  for (int code = zip_shrink_first_free; code < zip_shrink_codes; ++code)
    if (state->used[code] && state->prefix[code] >= zip_shrink_first_free)
      has_child[state->prefix[code]] = true;
  for (int code = zip_shrink_first_free; code < zip_shrink_codes; ++code)
    if (!has_child[code]) state->used[code] = false;
  state->lowest_free = zip_shrink_first_free;
  zip_shrink_find_free(state);
}

// Puts a code's bytes in pending, last first: false when its chain of
// prefixes does not end in a byte. A freed code keeps its string until it
// is given again, so the previous code may be one the signal freed.
bool zip_shrink_expand(zip_shrink_state *state, int code) {
  int count = 0;
  while (code >= zip_shrink_first_free) {
    if (count == zip_shrink_codes - 1 || code >= zip_shrink_codes) return false;
    state->pending[count++] = state->suffix[code];
    code = state->prefix[code];
  }
  if (code == zip_shrink_signal) return false;
  state->pending[count++] = static_cast<unsigned char>(code);
  state->pending_count = count;
  return true;
}

}  // namespace

void zip_shrink_start(zip_shrink_state *state, zip_input *input) {
  state->bits = {input, 0, 0, false};
  state->code_size = 9;
  state->previous = -1;
  memset(state->used, 0, sizeof state->used);
  for (int code = 0; code < 256; ++code) {
    state->used[code] = true;
    state->first[code] = static_cast<unsigned char>(code);
  }
  state->used[zip_shrink_signal] = true;
  state->lowest_free = zip_shrink_first_free;
  state->pending_count = 0;
}

long zip_shrink_read(zip_shrink_state *state, unsigned char *out, size_t size) {
  size_t done = 0;
  while (done < size) {
    if (state->pending_count > 0) {
      out[done++] = state->pending[--state->pending_count];
      continue;
    }
    const int code = static_cast<int>(zip_bits_take(&state->bits, state->code_size));
    if (state->bits.ended) break;
    if (code == zip_shrink_signal) {
      const uint32_t signal = zip_bits_take(&state->bits, state->code_size);
      if (state->bits.ended) break;
      if (signal == 1 && state->code_size < 13) {
        ++state->code_size;
      } else if (signal == 2) {
        zip_shrink_clear_leaves(state);
      } else {
        return zip_decode_broken;
      }
      continue;
    }
    if (state->previous < 0) {
      if (code > 255) return zip_decode_broken;
      state->previous = code;
      out[done++] = static_cast<unsigned char>(code);
      continue;
    }
    // A code not yet in the table can only be the one about to be made:
    // the previous string followed by its own first byte.
    const bool known = state->used[code];
    if (!known && code != state->lowest_free) return zip_decode_broken;
    const unsigned char head = known ? state->first[code] : state->first[state->previous];
    const int fresh = state->lowest_free;
    if (fresh < zip_shrink_codes) {
      if (fresh == state->previous) return zip_decode_broken;
      state->used[fresh] = true;
      state->prefix[fresh] = static_cast<uint16_t>(state->previous);
      state->suffix[fresh] = head;
      state->first[fresh] = state->first[state->previous];
      zip_shrink_find_free(state);
    }
    if (!zip_shrink_expand(state, code)) return zip_decode_broken;
    state->previous = code;
  }
  return static_cast<long>(done);
}
